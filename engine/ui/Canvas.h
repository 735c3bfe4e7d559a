#pragma once
// The root of a UI tree, drawn over all cameras in screen space. Its rectangle covers the whole
// screen in canvas units: with ScaleWithScreenSize a reference resolution is scaled to the screen,
// matching its width (match 0), its height (match 1) or a blend of both, so that layouts made for
// one phone size keep their proportions on others. Children draw in hierarchy order (later
// siblings on top); canvases with a higher sorting order draw on top of lower ones. Inactive
// objects are neither drawn nor hit. A canvas inside another canvas is part of the outer one.
#include "engine/core/Component.h"
#include "engine/render/Overlay.h"

namespace engine {

enum class CanvasScaleMode { ConstantPixelSize, ScaleWithScreenSize };

class Canvas : public Behaviour<Canvas>, public Overlay {
public:
    int sortingOrder() const { return _sortingOrder; }
    void setSortingOrder(int order) { _sortingOrder = order; }

    CanvasScaleMode scaleMode() const { return _scaleMode; }
    void setScaleMode(CanvasScaleMode mode) { _scaleMode = mode; }
    vec2 referenceResolution() const { return _referenceResolution; }
    void setReferenceResolution(vec2 r) { _referenceResolution = r; }
    float matchWidthOrHeight() const { return _match; }
    void setMatchWidthOrHeight(float match) { _match = match; }
    // The scale of ConstantPixelSize.
    void setConstantScale(float scale) { _constantScale = scale; }

    // Canvas units to pixels.
    float scaleFactor() const;
    // The canvas's size in canvas units (the screen divided by the scale factor).
    vec2 size() const;
    bool isRootCanvas() const;

    int overlayOrder() const override { return _sortingOrder; }
    void drawOverlay(DrawList& list) override;

protected:
    void onEnable() override;
    void onDisable() override;

private:
    int _sortingOrder = 0;
    CanvasScaleMode _scaleMode = CanvasScaleMode::ScaleWithScreenSize;
    vec2 _referenceResolution{1080, 1920};
    float _match = 0;
    float _constantScale = 1;
};

} // namespace engine
