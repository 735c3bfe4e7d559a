/*
 * Turns anchor-based layout settings into positions and sizes. Setters only store numbers, with
 * the anchor offset kept in the Transform's local position instead of a field; readers ask
 * detail::nodeOf to rebuild the element's node from its root on each call. Nothing is cached, but
 * stretch and setSize use the pivot or the parent's size as it is when they are called.
 */
#include "engine/ui/UiRect.h"

#include "engine/core/SceneObject.h"
#include "engine/ui/detail/UiTree.h"

#include <cmath>

namespace engine {

vec2 UiRect::anchorOffset() const {
    return vec2(transform().localPosition());
}

void UiRect::setAnchorOffset(vec2 p) {
    // z is carried over, so a 2D move leaves the object's depth alone.
    vec3 local = transform().localPosition();
    transform().setLocalPosition({p.x, p.y, local.z});
}

void UiRect::set(vec2 anchorMin, vec2 anchorMax, vec2 pivot, vec2 anchorOffset, vec2 sizeOffset) {
    _anchorMin = anchorMin;
    _anchorMax = anchorMax;
    _pivot = pivot;
    _sizeOffset = sizeOffset;
    setAnchorOffset(anchorOffset);
}

void UiRect::stretch(vec4 insets) {
    _anchorMin = vec2(0);
    _anchorMax = vec2(1);
    // Left and right insets of 60 give a width offset of -120; with the pivot at 0.5 the x
    // position is then 0.
    _sizeOffset = {-(insets.x + insets.z), -(insets.y + insets.w)};
    // The pivot sits between the insets as it sits in the rectangle.
    setAnchorOffset(
        {glm::mix(insets.x, -insets.z, _pivot.x), glm::mix(insets.y, -insets.w, _pivot.y)});
}

void UiRect::setSize(vec2 size) {
    detail::UiNode parent;
    const SceneObject* up = sceneObject().parent();
    vec2 parentSize = up && detail::nodeOf(*up, parent) ? parent.rect.size() : vec2(0);
    // Solves size = anchor span * parent size + offset: spanning a 1080 wide parent, a width of
    // 900 stores -180.
    _sizeOffset = size - (_anchorMax - _anchorMin) * parentSize;
}

Rect UiRect::rect() const {
    detail::UiNode node;
    if (detail::nodeOf(sceneObject(), node)) return node.rect;
    // On no uiRoot: the anchors have nothing to span.
    return {-_pivot.x * _sizeOffset.x, -_pivot.y * _sizeOffset.y, _sizeOffset.x, _sizeOffset.y};
}

UiRoot* UiRect::uiRoot() const {
    return detail::rootCanvasOf(sceneObject());
}

glm::mat3 UiRect::localToScreenMatrix() const {
    detail::UiNode node;
    return detail::nodeOf(sceneObject(), node) ? node.toScreen : glm::mat3(1);
}

Rect UiRect::screenRect() const {
    detail::UiNode node;
    if (!detail::nodeOf(sceneObject(), node)) return {};
    return detail::screenBounds(node);
}

bool UiRect::screenPointToLocal(vec2 screen, vec2& local) const {
    detail::UiNode node;
    if (!detail::nodeOf(sceneObject(), node)) return false;
    // A scale of zero has no inverse, so local is left untouched.
    if (std::abs(glm::determinant(node.toScreen)) < 1e-12f) return false;
    local = detail::apply(glm::inverse(node.toScreen), screen);
    return true;
}

} // namespace engine
