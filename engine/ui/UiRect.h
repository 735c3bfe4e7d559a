#pragma once
// The 2D layout of a UI element inside its parent's rectangle. The element's size is the part
// of the parent's size between its anchors plus sizeOffset; its pivot sits at the anchor point
// (the anchors blended by the pivot) plus the anchored position. The anchored position is the
// x, y of the object's local position, so Transform::setLocalPosition moves the element too;
// the Transform's rotation and scale turn and scale it about its pivot.
//
// Units are uiRoot units (the uiRoot scales them to pixels); y grows upwards. Values are
// computed on demand from the parent chain, so they are right whenever they are read.
#include "engine/assets/Rect.h"
#include "engine/core/Component.h"
#include "engine/core/Fields.h"

#include <glm/mat3x3.hpp>

namespace engine {

class UiRoot;

class UiRect : public BehaviourComponent<UiRect> {
public:
    vec2 anchorMin() const { return _anchorMin; }
    void setAnchorMin(vec2 a) { _anchorMin = a; }
    vec2 anchorMax() const { return _anchorMax; }
    void setAnchorMax(vec2 a) { _anchorMax = a; }
    void setAnchors(vec2 min, vec2 max) { _anchorMin = min, _anchorMax = max; }
    vec2 pivot() const { return _pivot; }
    void setPivot(vec2 p) { _pivot = p; }
    vec2 sizeOffset() const { return _sizeOffset; }
    void setSizeOffset(vec2 s) { _sizeOffset = s; }
    vec2 anchorOffset() const;
    void setAnchorOffset(vec2 p);

    // Anchors, pivot, position and size in one go, for building layouts.
    void set(vec2 anchorMin, vec2 anchorMax, vec2 pivot, vec2 anchorOffset, vec2 sizeOffset);
    // Fills the parent, with optional insets (left, bottom, right, top).
    void stretch(vec4 insets = vec4(0));
    // Keeps the anchors and changes sizeOffset so that the size becomes `size`.
    void setSize(vec2 size);

    // In the element's own space: the pivot is the origin.
    Rect rect() const;
    vec2 size() const { return rect().size(); }
    float width() const { return rect().width; }
    float height() const { return rect().height; }

    // The root uiRoot this element is drawn on, or nullptr when it is on none.
    UiRoot* uiRoot() const;
    // Own space to screen pixels; identity when on no uiRoot.
    glm::mat3 localToScreenMatrix() const;
    // Axis-aligned bounds of the element on the screen, in pixels.
    Rect screenRect() const;
    // False when the element is on no uiRoot or is squashed flat.
    bool screenPointToLocal(vec2 screen, vec2& local) const;

private:
    vec2 _anchorMin{0.5f};
    vec2 _anchorMax{0.5f};
    vec2 _pivot{0.5f};
    vec2 _sizeOffset{100, 100};

    ENGINE_SETTINGS(_anchorMin, _anchorMax, _pivot, _sizeOffset)
};

} // namespace engine
