/*
 * Adds overlays to and removes them from the render registry and reads them back in sorted order;
 * each is listed at most once, and destruction takes it out.
 */
#include "engine/render/Overlay.h"

#include "engine/render/detail/Registry.h"

#include <algorithm>

namespace engine {

Overlay::Overlay() = default;
// A copy starts unregistered, even when its original is being drawn.
Overlay::Overlay(const Overlay&) {}

Overlay::~Overlay() {
    unregisterOverlay();
}

std::vector<Overlay*> Overlay::all() {
    std::vector<Overlay*> out;
    detail::sortedOverlays(out);
    return out;
}

void Overlay::all(std::vector<Overlay*>& out) {
    detail::sortedOverlays(out);
}

void Overlay::registerOverlay() {
    auto& list = detail::RenderRegistry::get().overlays;
    if (std::find(list.begin(), list.end(), this) == list.end()) list.push_back(this);
}

void Overlay::unregisterOverlay() {
    std::erase(detail::RenderRegistry::get().overlays, this);
}

} // namespace engine
