/*
 * Each slot moves through a cycle: queue() fills its buffer and leaves it open, seal() puts a
 * fence behind the copy, and deliver() maps the buffer for the sink once that fence has signalled,
 * then frees the slot. Buffers outlive the cycle, so frames of a steady size reuse their storage.
 * At most one slot is open at a time, and it cannot be delivered until it is sealed.
 */
#include "engine/render/detail/PixelReadback.h"

#include "engine/render/detail/YuvConverter.h"

#include <algorithm>
#include <limits>

namespace engine::detail {

// At least two slots, so one can take a new copy while another is still with the GPU.
PixelReadback::PixelReadback(int slots) : _slots(static_cast<std::size_t>(std::max(2, slots))) {}

PixelReadback::~PixelReadback() {
    drop();
}

int PixelReadback::pending() const {
    return static_cast<int>(
        std::count_if(_slots.begin(), _slots.end(), [](const Slot& s) { return s.queued; }));
}

void PixelReadback::release(Slot& slot) {
    // A buffer of a context that is gone took its fence along: no GL call then.
    if (slot.fence && slot.buffer.alive()) glDeleteSync(slot.fence);
    slot.fence = nullptr;
    slot.queued = false;
    if (_open == &slot) _open = nullptr;
}

void PixelReadback::drop() {
    for (Slot& s : _slots)
        release(s);
}

// Skips the open slot, which is queued but has no fence to wait on yet.
PixelReadback::Slot* PixelReadback::oldestQueued() {
    Slot* oldest = nullptr;
    for (Slot& s : _slots)
        if (s.queued && s.fence && (!oldest || s.order < oldest->order)) oldest = &s;
    return oldest;
}

void PixelReadback::queue(int width, int height, double time, std::int64_t frame, const Sink& sink,
                          bool yuv420) {
    if (width <= 0 || height <= 0) return;
    // Reuses the slot only until seal() closes it; after that, the same frame number takes another
    // slot.
    Slot* slot = (_open && _open->frame == frame) ? _open : nullptr;
    if (!slot) {
        if (_open) seal(); // a frame that was not sealed: seal it now
        for (Slot& s : _slots)
            if (!s.queued) {
                slot = &s;
                break;
            }
        if (!slot) {
            Slot* oldest = oldestQueued();
            if (!oldest) return;
            ++_stalls;
            deliver(*oldest, true, sink);
            slot = oldest;
        }
        slot->queued = true;
        slot->order = ++_order;
        _open = slot;
    }
    if (!slot->buffer.alive()) {
        slot->buffer = GlObject::make(GlKind::Buffer);
        // A new buffer has no storage, so zero forces the allocation below.
        slot->bytes = 0;
    }
    const int readWidth = yuv420 ? YuvConverter::targetWidth(width) : width;
    const int readHeight = yuv420 ? YuvConverter::targetHeight(height) : height;
    // Four bytes per pixel read: a plain 640 x 480 copy takes 1,228,800 bytes.
    const std::size_t bytes = static_cast<std::size_t>(readWidth) * readHeight * 4;
    glBindBuffer(GL_PIXEL_PACK_BUFFER, slot->buffer.id());
    if (slot->bytes != bytes) {
        glBufferData(GL_PIXEL_PACK_BUFFER, static_cast<GLsizeiptr>(bytes), nullptr, GL_STREAM_READ);
        slot->bytes = bytes;
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // With a pack buffer bound, the null pointer is an offset into it, so the call need not wait
    // for the pixels.
    glReadPixels(0, 0, readWidth, readHeight, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    slot->yuv420 = yuv420;
    slot->width = width, slot->height = height;
    slot->time = time;
    slot->frame = frame;
}

void PixelReadback::seal() {
    if (!_open) return;
    if (_open->fence) glDeleteSync(_open->fence);
    _open->fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glFlush(); // the fence must reach the GPU, or a later poll never sees it signalled
    _open = nullptr;
}

// Returns false only when the fence has not signalled in time. A failed wait or mapping still
// frees the slot and returns true, without calling the sink.
bool PixelReadback::deliver(Slot& slot, bool wait, const Sink& sink) {
    if (!slot.buffer.alive()) { // the context went away with the copy
        release(slot);
        return true;
    }
    const GLuint64 timeout = wait ? std::numeric_limits<GLuint64>::max() : 0;
    const GLenum state = glClientWaitSync(slot.fence, 0, timeout);
    if (state == GL_TIMEOUT_EXPIRED) return false;
    glBindBuffer(GL_PIXEL_PACK_BUFFER, slot.buffer.id());
    const void* data = glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0,
                                        static_cast<GLsizeiptr>(slot.bytes), GL_MAP_READ_BIT);
    // The pixels are mapped memory, valid only during the sink call.
    if (data && state != GL_WAIT_FAILED && sink)
        sink({static_cast<const std::uint8_t*>(data), slot.yuv420, slot.width, slot.height,
              slot.time, slot.frame});
    if (data) glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    release(slot);
    return true;
}

void PixelReadback::collect(bool wait, const Sink& sink) {
    // Without a fence the open copy would be passed over.
    if (wait) seal();
    while (Slot* oldest = oldestQueued())
        if (!deliver(*oldest, wait, sink)) break; // later copies cannot be done before it
}

} // namespace engine::detail
