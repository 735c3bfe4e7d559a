#pragma once
// The seam between resource types and the renderer. A texture or mesh keeps the renderer's copy
// of itself in a GpuSlot, so that the copy dies with the resource; the renderer re-uploads when
// the resource's revision moves past the one it uploaded.
#include "engine/assets/Rect.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace engine::detail {

class GpuResource {
public:
    virtual ~GpuResource() = default;
    std::uint64_t uploadedRevision = 0;
};

using GpuSlot = std::unique_ptr<GpuResource>;

// Counts the live objects of the type that holds it; copies and moves count as new objects.
template <class T> class LiveCounter {
public:
    LiveCounter() { ++count(); }
    LiveCounter(const LiveCounter&) { ++count(); }
    LiveCounter(LiveCounter&&) noexcept { ++count(); }
    LiveCounter& operator=(const LiveCounter&) = default;
    LiveCounter& operator=(LiveCounter&&) noexcept = default;
    ~LiveCounter() { --count(); }
    static std::atomic<int>& count() {
        static std::atomic<int> n{0};
        return n;
    }
};

// Reads RGBA8 pixels, rows bottom to top, from what the running renderer drew last. Returns
// false when the area is not (entirely) on the render target.
using PixelReader = std::function<bool(RectInt area, std::vector<std::uint8_t>& rgba)>;
void setPixelReader(PixelReader reader);
const PixelReader& pixelReader();

} // namespace engine::detail
