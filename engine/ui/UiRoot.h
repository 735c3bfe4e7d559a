#pragma once
// The root of a UI tree, drawn over all cameras in screen space. Its rectangle covers the whole
// screen in uiRoot units: with ScaleWithScreenSize a reference resolution is scaled to the screen,
// matching its width (match 0), its height (match 1) or a blend of both, so that layouts made for
// one phone size keep their proportions on others. Children draw in hierarchy order (later
// siblings on top); canvases with a higher sorting order draw on top of lower ones. Inactive
// objects are neither drawn nor hit. A uiRoot inside another uiRoot is part of the outer one.
#include "engine/core/Component.h"
#include "engine/core/Fields.h"
#include "engine/render/Overlay.h"

namespace engine {

enum class UiScaleMode { ConstantPixelSize, ScaleWithScreenSize };

class UiRoot : public BehaviourComponent<UiRoot>, public Overlay {
public:
    int drawOrder() const { return _drawOrder; }
    void setDrawOrder(int order) { _drawOrder = order; }

    UiScaleMode scaleMode() const { return _scaleMode; }
    void setScaleMode(UiScaleMode mode) { _scaleMode = mode; }
    vec2 referenceResolution() const { return _designSize; }
    void setDesignSize(vec2 r) { _designSize = r; }
    float widthHeightBalance() const { return _widthHeightBalance; }
    void setWidthHeightBalance(float match) { _widthHeightBalance = match; }
    // The scale of ConstantPixelSize.
    void setConstantScale(float scale) { _constantScale = scale; }

    // UiRoot units to pixels.
    float scaleFactor() const;
    // The uiRoot's size in uiRoot units (the screen divided by the scale factor).
    vec2 size() const;
    bool isRootUi() const;

    int overlayOrder() const override { return _drawOrder; }
    void drawOverlay(DrawList& list) override;

protected:
    void onEnabled() override;
    void onDisabled() override;

private:
    int _drawOrder = 0;
    UiScaleMode _scaleMode = UiScaleMode::ScaleWithScreenSize;
    vec2 _designSize{1080, 1920};
    float _widthHeightBalance = 0;
    float _constantScale = 1;

    ENGINE_SETTINGS(_drawOrder, _scaleMode, _designSize, _widthHeightBalance, _constantScale)
};

} // namespace engine
