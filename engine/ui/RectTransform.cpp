/*
 * Stores anchors, pivot and size delta, keeps the position in the object's transform, and derives
 * rectangles and matrices on request. Queries resolve a UiNode through the object's canvas each
 * time and fall back to a default when there is none.
 */
#include "engine/ui/RectTransform.h"

#include "engine/core/SceneObject.h"
#include "engine/ui/detail/UiTree.h"

#include <cmath>

namespace engine {

vec2 RectTransform::anchoredPosition() const {
    return vec2(transform().localPosition());
}

// Changes x and y alone; the depth in z is kept.
void RectTransform::setAnchoredPosition(vec2 p) {
    vec3 local = transform().localPosition();
    transform().setLocalPosition({p.x, p.y, local.z});
}

void RectTransform::set(vec2 anchorMin, vec2 anchorMax, vec2 pivot, vec2 anchoredPosition,
                        vec2 sizeDelta) {
    _anchorMin = anchorMin;
    _anchorMax = anchorMax;
    _pivot = pivot;
    _sizeDelta = sizeDelta;
    setAnchoredPosition(anchoredPosition);
}

void RectTransform::stretch(vec4 insets) {
    _anchorMin = vec2(0);
    _anchorMax = vec2(1);
    // Insets are left, bottom, right, top. With 10 left and 30 right in a parent 200 wide, the
    // delta is -40 and the width 160; a pivot of 0.5 gives position -10. The current pivot is
    // used, so set it first.
    _sizeDelta = {-(insets.x + insets.z), -(insets.y + insets.w)};
    // The pivot sits between the insets as it sits in the rectangle.
    setAnchoredPosition(
        {glm::mix(insets.x, -insets.z, _pivot.x), glm::mix(insets.y, -insets.w, _pivot.y)});
}

void RectTransform::setSize(vec2 size) {
    detail::UiNode parent;
    const SceneObject* up = sceneObject().parent();
    vec2 parentSize = up && detail::nodeOf(*up, parent) ? parent.rect.size() : vec2(0);
    // Anchors spanning a parent 200 wide turn a size of 150 into a delta of -50. It uses the
    // parent's present size; resizing the parent later changes the result.
    _sizeDelta = size - (_anchorMax - _anchorMin) * parentSize;
}

Rect RectTransform::rect() const {
    detail::UiNode node;
    if (detail::nodeOf(sceneObject(), node)) return node.rect;
    // On no canvas: the anchors have nothing to span.
    return {-_pivot.x * _sizeDelta.x, -_pivot.y * _sizeDelta.y, _sizeDelta.x, _sizeDelta.y};
}

Canvas* RectTransform::canvas() const {
    return detail::rootCanvasOf(sceneObject());
}

glm::mat3 RectTransform::localToScreenMatrix() const {
    detail::UiNode node;
    return detail::nodeOf(sceneObject(), node) ? node.toScreen : glm::mat3(1);
}

Rect RectTransform::screenRect() const {
    detail::UiNode node;
    if (!detail::nodeOf(sceneObject(), node)) return {};
    return detail::screenBounds(node);
}

bool RectTransform::screenPointToLocal(vec2 screen, vec2& local) const {
    detail::UiNode node;
    if (!detail::nodeOf(sceneObject(), node)) return false;
    // A transform flattened to zero area has no inverse; `local` is left untouched when this
    // returns false.
    if (std::abs(glm::determinant(node.toScreen)) < 1e-12f) return false;
    local = detail::apply(glm::inverse(node.toScreen), screen);
    return true;
}

} // namespace engine
