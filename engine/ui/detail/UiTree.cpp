/*
 * Computes where a UI object lands on the screen as a UiNode: rectangle, matrix and clip.
 * canvasNode starts the chain at the screen's centre and childNode adds one level at a time; walk
 * goes down this way for drawing, while nodeOf climbs to the root and comes back for a single
 * object. Both use the same two steps, so drawn and queried places match.
 */
#include "engine/ui/detail/UiTree.h"

#include "engine/render/Screen.h"
#include "engine/ui/RectMask.h"
#include "engine/ui/UiRect.h"
#include "engine/ui/UiRoot.h"

#include <algorithm>
#include <cmath>

namespace engine::detail {
namespace {

// The 2D part of a Transform's rotation and scale (an orthographic view of any 3D turn).
glm::mat3 linearPart(const Transform& t) {
    // Dropping z from the turned axes flattens them: 60 degrees about y leaves an x axis of length
    // 0.5, so the element looks half as wide.
    glm::mat3 m = glm::mat3_cast(t.localRotation());
    vec3 s = t.localScale();
    glm::mat3 out(1);
    out[0] = glm::vec3(vec2(m[0]) * s.x, 0);
    out[1] = glm::vec3(vec2(m[1]) * s.y, 0);
    return out;
}

glm::mat3 translation(vec2 p) {
    glm::mat3 m(1);
    m[2] = glm::vec3(p, 1);
    return m;
}

bool masks(const SceneObject& o) {
    auto* mask = o.get<RectMask>();
    return mask && mask->enabled();
}

std::optional<Rect> intersect(const std::optional<Rect>& a, const Rect& b) {
    if (!a) return b;
    vec2 lo = glm::max(a->min(), b.min()), hi = glm::min(a->max(), b.max());
    // Without overlap hi is raised to lo, giving an empty rectangle instead of a negative size.
    return Rect::minMax(lo, glm::max(lo, hi));
}

} // namespace

Rect screenBounds(const UiNode& node) {
    const Rect& r = node.rect;
    // All four corners are needed, since a turn can make any of them the outermost.
    vec2 c[4] = {apply(node.toScreen, r.min()), apply(node.toScreen, {r.xMax(), r.y}),
                 apply(node.toScreen, {r.x, r.yMax()}), apply(node.toScreen, r.max())};
    vec2 lo = c[0], hi = c[0];
    for (auto& p : c)
        lo = glm::min(lo, p), hi = glm::max(hi, p);
    return Rect::minMax(lo, hi);
}

UiNode canvasNode(const UiRoot& uiRoot) {
    const float s = uiRoot.scaleFactor();
    const vec2 size = uiRoot.size();
    UiNode node;
    node.object = &uiRoot.sceneObject();
    node.rect = {-size.x * 0.5f, -size.y * 0.5f, size.x, size.y};
    node.toScreen = glm::mat3(1);
    node.toScreen[0][0] = s;
    node.toScreen[1][1] = s;
    node.toScreen[2] = glm::vec3(Screen::width() * 0.5f, Screen::height() * 0.5f, 1);
    return node;
}

UiNode childNode(const UiNode& parent, SceneObject& child) {
    UiNode node;
    node.object = &child;
    node.clip = parent.clip;
    // A mask clips its children, not itself. A turned mask clips to its upright screen bounds.
    if (masks(*parent.object)) node.clip = intersect(parent.clip, screenBounds(parent));
    const Rect& p = parent.rect;
    const Transform& t = child.transform();
    const vec2 local = vec2(t.localPosition());
    if (auto* rt = child.get<UiRect>()) {
        vec2 size = (rt->anchorMax() - rt->anchorMin()) * p.size() + rt->sizeOffset();
        // In a parent running from -540 to 540, anchors 0 and 1 with a pivot of 0.25 give -540 +
        // 270 = -270.
        vec2 anchor = p.min() + glm::mix(rt->anchorMin(), rt->anchorMax(), rt->pivot()) * p.size();
        node.rect = {-rt->pivot().x * size.x, -rt->pivot().y * size.y, size.x, size.y};
        // Read from the right: scale and turn about the pivot, move to the anchor, then apply the
        // parent.
        node.toScreen = parent.toScreen * translation(anchor + local) * linearPart(t);
    } else {
        // A plain object covers its parent's rectangle, moved by its local position.
        node.rect = p;
        node.toScreen = parent.toScreen * translation(local) * linearPart(t);
    }
    return node;
}

UiRoot* rootCanvasOf(const SceneObject& object) {
    UiRoot* root = nullptr;
    for (const SceneObject* o = &object; o; o = o->parent())
        if (auto* c = o->get<UiRoot>()) root = c;
    return root;
}

bool nodeOf(const SceneObject& object, UiNode& out) {
    // A nested root fails isRootUi and is placed below like any other child.
    if (auto* c = object.get<UiRoot>(); c && c->isRootUi()) {
        out = canvasNode(*c);
        return true;
    }
    if (!object.parent()) return false;
    UiNode parent;
    if (!nodeOf(*object.parent(), parent)) return false;
    out = childNode(parent, const_cast<SceneObject&>(object));
    return true;
}

bool hits(const UiNode& node, vec2 screen) {
    if (node.clip && !node.clip->contains(screen)) return false;
    const float det = glm::determinant(node.toScreen);
    if (std::abs(det) < 1e-12f) return false;
    return node.rect.contains(apply(glm::inverse(node.toScreen), screen));
}

} // namespace engine::detail
