#pragma once
// The root of a UI tree, drawn over all cameras in screen space. Its rectangle covers the whole
// screen in uiRoot units: with ScaleWithScreenSize a reference resolution is scaled to the screen,
// matching its width (match 0), its height (match 1) or a blend of both, so that layouts made for
// one phone size keep their proportions on others. Children draw in hierarchy order (later
// siblings on top); canvases with a higher sorting order draw on top of lower ones. Inactive
// objects are neither drawn nor hit. A uiRoot inside another uiRoot is part of the outer one.
#include "engine/core/Component.h"
#include "engine/render/Overlay.h"

namespace engine {

enum class UiScaleMode { ConstantPixelSize, ScaleWithScreenSize };

class UiRoot : public Behaviour<UiRoot>, public Overlay {
public:
    int drawOrder() const { return _sortingOrder; }
    void setDrawOrder(int order) { _sortingOrder = order; }

    UiScaleMode scaleMode() const { return _scaleMode; }
    void setScaleMode(UiScaleMode mode) { _scaleMode = mode; }
    vec2 referenceResolution() const { return _referenceResolution; }
    void setDesignSize(vec2 r) { _referenceResolution = r; }
    float widthHeightBalance() const { return _match; }
    void setWidthHeightBalance(float match) { _match = match; }
    // The scale of ConstantPixelSize.
    void setConstantScale(float scale) { _constantScale = scale; }

    // UiRoot units to pixels.
    float scaleFactor() const;
    // The uiRoot's size in uiRoot units (the screen divided by the scale factor).
    vec2 size() const;
    bool isRootUi() const;

    int overlayOrder() const override { return _sortingOrder; }
    void drawOverlay(DrawList& list) override;

protected:
    void onEnabled() override;
    void onDisabled() override;

private:
    int _sortingOrder = 0;
    UiScaleMode _scaleMode = UiScaleMode::ScaleWithScreenSize;
    vec2 _referenceResolution{1080, 1920};
    float _match = 0;
    float _constantScale = 1;
};

} // namespace engine
