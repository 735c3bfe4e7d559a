#pragma once
// Asynchronous read-back of the bound framebuffer through a small ring of pixel-pack buffers:
// queue() starts a GPU copy and returns at once; collect() hands out the copies the GPU has
// finished, oldest first. Main thread only, with the renderer's context current.
#include "engine/render/detail/GlObject.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace engine::detail {

class PixelReadback {
public:
    struct Copy {
        // RGBA rows bottom to top, width * 4 bytes each; or, for a YUV copy, the planes of
        // YuvConverter (width and height are the picture's).
        const std::uint8_t* pixels = nullptr;
        bool yuv420 = false;
        int width = 0;
        int height = 0;
        double time = 0;
        std::int64_t frame = 0;
    };
    using Sink = std::function<void(const Copy&)>;

    explicit PixelReadback(int slots = 3);
    ~PixelReadback();
    PixelReadback(const PixelReadback&) = delete;
    PixelReadback& operator=(const PixelReadback&) = delete;

    // Copies (0, 0, width, height) of the bound read framebuffer into the slot of `frame`
    // (with `yuv420`, the YuvConverter target of a picture of that size); called again for the
    // same frame, the later copy replaces the earlier one. When every slot is still on the GPU,
    // the oldest is waited for and handed to `sink` first (a stall).
    void queue(int width, int height, double time, std::int64_t frame, const Sink& sink,
               bool yuv420 = false);
    // Marks the end of the queued copies of this frame (a fence).
    void seal();
    // Hands out finished copies in order; with `wait`, every queued copy.
    void collect(bool wait, const Sink& sink);
    // Drops what is queued without reading it.
    void drop();

    std::int64_t stalls() const { return _stalls; }
    int pending() const;

private:
    struct Slot {
        GlObject buffer;
        std::size_t bytes = 0;
        GLsync fence = nullptr;
        bool queued = false;
        bool yuv420 = false;
        int width = 0, height = 0;
        double time = 0;
        std::int64_t frame = -1;
        std::uint64_t order = 0;
    };
    Slot* oldestQueued();
    bool deliver(Slot& slot, bool wait, const Sink& sink);
    void release(Slot& slot);

    std::vector<Slot> _slots;
    Slot* _open = nullptr; // queued this frame, not sealed yet
    std::uint64_t _order = 0;
    std::int64_t _stalls = 0;
};

} // namespace engine::detail
