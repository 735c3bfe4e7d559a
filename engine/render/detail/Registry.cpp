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
    // Stable (equal orders keep the order they were enabled in) and, unlike std::stable_sort,
    // without a temporary buffer: there are only a few overlays.
    for (std::size_t i = 1; i < out.size(); ++i)
        for (std::size_t j = i; j > 0 && out[j]->overlayOrder() < out[j - 1]->overlayOrder(); --j)
            std::swap(out[j], out[j - 1]);
}

} // namespace engine::detail
