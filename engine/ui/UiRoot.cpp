/*
 * Works out the scale between uiRoot units and pixels and draws the tree under an outermost root.
 * Enabling registers the object as an overlay; drawOverlay then walks the nodes, and each enabled
 * Visual adds its triangles under the clip of the masks above it. The size and the tree's
 * placement both rest on scaleFactor, so they agree.
 */
#include "engine/ui/UiRoot.h"

#include "engine/render/Screen.h"
#include "engine/ui/Visual.h"
#include "engine/ui/detail/UiTree.h"

#include <cmath>

namespace engine {

float UiRoot::scaleFactor() const {
    if (_scaleMode == UiScaleMode::ConstantPixelSize) return _constantScale;
    if (_designSize.x <= 0 || _designSize.y <= 0) return 1;
    // At least 1, as log2 of 0 is minus infinity.
    const float w = static_cast<float>(std::max(1, Screen::width()));
    const float h = static_cast<float>(std::max(1, Screen::height()));
    // Blend in log space, so that a match of 0.5 treats growing and shrinking alike.
    const float lw = std::log2(w / _designSize.x);
    const float lh = std::log2(h / _designSize.y);
    // A 2160x1920 screen with a 1080x1920 design gives lw = 1 and lh = 0, so a balance of 0.5
    // yields 2^0.5, about 1.41.
    return std::exp2(lw + (lh - lw) * std::clamp(_widthHeightBalance, 0.0f, 1.0f));
}

vec2 UiRoot::size() const {
    const float s = scaleFactor();
    return vec2(static_cast<float>(Screen::width()), static_cast<float>(Screen::height())) / s;
}

bool UiRoot::isRootUi() const {
    for (const SceneObject* o = sceneObject().parent(); o; o = o->parent())
        if (o->get<UiRoot>()) return false;
    return true;
}

void UiRoot::onEnabled() {
    registerOverlay();
}
void UiRoot::onDisabled() {
    unregisterOverlay();
}

void UiRoot::drawOverlay(DrawList& list) {
    // A nested root registers too, but the outer root's walk already draws its visuals.
    if (!isRootUi() || !sceneObject().isActiveInTree()) return;
    auto visit = [&list](const detail::UiNode& node) {
        for (auto& c : node.object->components()) {
            auto* g = dynamic_cast<Visual*>(c.get());
            if (!g || !g->enabled()) continue;
            if (node.clip) {
                const Rect& r = *node.clip;
                // Rounded outwards, so partly covered edge pixels stay inside: 10.4 to 20.2
                // becomes 10 to 21.
                int x0 = static_cast<int>(std::floor(r.x)), y0 = static_cast<int>(std::floor(r.y));
                int x1 = static_cast<int>(std::ceil(r.xMax())),
                    y1 = static_cast<int>(std::ceil(r.yMax()));
                list.setClip(RectInt{x0, y0, x1 - x0, y1 - y0});
            } else {
                list.setClip(std::nullopt);
            }
            g->populate(list, node);
        }
    };
    detail::walk(detail::canvasNode(*this), visit);
    list.setClip(std::nullopt);
}

} // namespace engine
