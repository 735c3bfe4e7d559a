#pragma once
// Placement of UI elements on the screen, shared by drawing, ray casts and the on-demand
// accessors of UiRect, so that all three agree.
#include "engine/assets/Rect.h"
#include "engine/core/SceneObject.h"

#include <glm/mat3x3.hpp>

#include <optional>

namespace engine {
class UiRoot;
}

namespace engine::detail {

struct UiNode {
    SceneObject* object = nullptr;
    glm::mat3 toScreen{1};    // own space to pixels
    Rect rect;                // in own space
    std::optional<Rect> clip; // screen-space clip from masks above, pixels
};

inline vec2 apply(const glm::mat3& m, vec2 p) {
    return vec2(m * glm::vec3(p, 1));
}

// Axis-aligned screen bounds of a node's rectangle.
Rect screenBounds(const UiNode& node);
// The node of a root uiRoot.
UiNode canvasNode(const UiRoot& uiRoot);
// A child's node from its parent's (mask clipping included).
UiNode childNode(const UiNode& parent, SceneObject& child);
// The node of any object on a uiRoot (walking up to its root uiRoot); false when on none.
bool nodeOf(const SceneObject& object, UiNode& out);
// The topmost uiRoot above (or at) the object, or nullptr.
UiRoot* rootCanvasOf(const SceneObject& object);
bool hits(const UiNode& node, vec2 screen);

// Depth first over a uiRoot's active objects, parents before children, siblings in order.
template <class Visit> void walk(const UiNode& node, Visit& visit) {
    visit(node);
    for (auto& child : node.object->children())
        if (child->activeFlag()) walk(childNode(node, *child), visit);
}

} // namespace engine::detail
