#include "engine/render/detail/Registry.h"

#include "engine/render/Camera.h"
#include "engine/render/Overlay.h"

#include <algorithm>

namespace engine::detail {

RenderRegistry& RenderRegistry::get() {
    static RenderRegistry r;
    return r;
}

void sortedCameras(std::vector<Camera*>& out) {
    auto& all = RenderRegistry::get().cameras;
    out.assign(all.begin(), all.end());
    std::sort(out.begin(), out.end(), [](const Camera* a, const Camera* b) {
        if (a->depth() != b->depth()) return a->depth() < b->depth();
        return a->sequence() < b->sequence();
    });
}

void sortedOverlays(std::vector<Overlay*>& out) {
    auto& all = RenderRegistry::get().overlays;
    out.assign(all.begin(), all.end());
    // Registration order breaks ties, so equal orders keep the order they were enabled in.
    std::stable_sort(out.begin(), out.end(), [](const Overlay* a, const Overlay* b) {
        return a->overlayOrder() < b->overlayOrder();
    });
}

} // namespace engine::detail
