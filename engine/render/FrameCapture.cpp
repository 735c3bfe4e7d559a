/*
 * Copies the render target after the listed cameras have drawn and later passes the copies to a
 * handler. The constructor subscribes to the renderer's cameraRendered event and to the runtime's
 * read-back stage: onDrawn() queues a copy on the first, readBack() hands copies out on the second
 * or on flush(). With a GL backend the copies go through the pixel read-back, converted to YUV
 * first if asked for; on the null renderer one CPU buffer takes its place. Both callbacks refer to
 * the heap-allocated State, so the destructor unsubscribes them before it is freed.
 */
#include "engine/render/FrameCapture.h"

#include "engine/core/Runtime.h"
#include "engine/render/Camera.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/detail/PixelReadback.h"
#include "engine/render/detail/YuvConverter.h"

#include <algorithm>
#include <cassert>

namespace engine {

struct FrameCapture::State {
    std::vector<Ref<Camera>> cameras;
    Handler handler;
    Stamp stamp;
    Options options;
    RenderSystem* render = nullptr;
    Runtime* runtime = nullptr;
    EventToken drawn;
    int hook = 0;
    std::unique_ptr<detail::PixelReadback> gpu; // none on the null renderer
    std::unique_ptr<detail::YuvConverter> yuv;
    // Null renderer: the frame read at once, handed out at the read-back stage.
    std::vector<std::uint8_t> cpu;
    bool cpuWaiting = false;
    Frame cpuFrame;
    Stats stats;
    std::int64_t lastQueuedFrame = -1;
    std::int64_t lastDrawnFrame = -1;
    bool wanted = false; // the last drawn frame is copied

    bool listed(const Camera& camera) const {
        return std::any_of(cameras.begin(), cameras.end(),
                           [&](const Ref<Camera>& c) { return c.get() == &camera; });
    }

    double now() const { return stamp ? stamp() : runtime->time().realElapsed; }

    // The stride follows the format: at a width of 640 a YUV copy reports 640 bytes, one row of
    // the Y plane, and an RGBA copy 2560. A copy counts as delivered even when no handler is set.
    void hand(const detail::PixelReadback::Copy& c) {
        ++stats.delivered;
        if (!handler) return;
        if (c.yuv420)
            handler({nullptr, c.pixels, c.width, c.height, c.width, c.time, c.frame});
        else
            handler({c.pixels, nullptr, c.width, c.height, c.width * 4, c.time, c.frame});
    }

    void onDrawn(Camera& camera) {
        if (!listed(camera)) return;
        const int w = render->width(), h = render->height();
        const std::int64_t frame = runtime->time().frameNumber;
        const double time = now();
        // A later listed camera of the same frame replaces the copy: it drew over it.
        if (frame != lastDrawnFrame) {
            ++stats.drawn;
            lastDrawnFrame = frame;
            // `want` is asked once per frame; later listed cameras of the same frame reuse the
            // answer.
            wanted = !options.want || options.want(time);
            if (!wanted) ++stats.unwanted;
        }
        if (!wanted) return;
        if (gpu) {
            if (frame != lastQueuedFrame) ++stats.queued;
            lastQueuedFrame = frame;
            auto sink = [this](const auto& c) { hand(c); };
            // convert() gets the queueing as a callback. When it returns false, or there is no
            // converter, the target is queued as RGBA instead.
            if (!yuv || !yuv->convert(w, h, [&] { gpu->queue(w, h, time, frame, sink, true); }))
                gpu->queue(w, h, time, frame, sink);
            return;
        }
        if (!cpuWaiting) ++stats.queued;
        cpuWaiting = render->readPixels({0, 0, w, h}, cpu);
        // Filled in after readPixels, which may reallocate the buffer that the frame points into.
        cpuFrame = {cpu.data(), nullptr, w, h, w * 4, time, frame};
    }

    void readBack(bool wait) {
        if (gpu) {
            gpu->seal();
            gpu->collect(wait, [this](const auto& c) { hand(c); });
            stats.stalls = gpu->stalls();
            return;
        }
        if (!cpuWaiting) return;
        // Cleared before the handler runs, so that a flush() from inside it does not hand out the
        // same frame twice.
        cpuWaiting = false;
        ++stats.delivered;
        if (handler) handler(cpuFrame);
    }
};

FrameCapture::FrameCapture(std::vector<Camera*> cameras, Handler handler, Stamp stamp)
    : FrameCapture(std::move(cameras), std::move(handler), std::move(stamp), Options()) {}

FrameCapture::FrameCapture(std::vector<Camera*> cameras, Handler handler, Stamp stamp,
                           Options options)
    : _state(std::make_unique<State>()) {
    State& s = *_state;
    for (Camera* c : cameras)
        if (c) s.cameras.emplace_back(c);
    s.handler = std::move(handler);
    s.stamp = std::move(stamp);
    s.options = std::move(options);
    s.render = RenderSystem::current();
    s.runtime = Runtime::tryCurrent();
    assert(s.render && s.runtime && "FrameCapture: needs the running RenderSystem and Runtime");
    // With asserts compiled out the object stays inert: no hook is added, nothing is ever pending
    // and flush() does nothing.
    if (!s.render || !s.runtime) return;
    if (s.render->backend() != RenderBackend::Null) {
        s.gpu = std::make_unique<detail::PixelReadback>();
        // Software rasterisers are recognised by their device name; OnHardware then makes no
        // converter and the copies stay RGBA.
        const bool software = s.render->deviceName().find("llvmpipe") != std::string::npos ||
                              s.render->deviceName().find("softpipe") != std::string::npos;
        if (s.options.yuv420 == Convert::Always ||
            (s.options.yuv420 == Convert::OnHardware && !software))
            s.yuv = std::make_unique<detail::YuvConverter>();
    }
    s.drawn = s.render->cameraRendered.add([&s](Camera& c) { s.onDrawn(c); });
    s.hook = s.runtime->addHook(Stage::ReadBack, [&s] { s.readBack(false); });
}

FrameCapture::~FrameCapture() {
    State& s = *_state;
    // The renderer or runtime may have gone first (app shutdown): touch only what still runs.
    // (The read-back's buffers know when their context is gone and then make no GL call.)
    if (s.render && RenderSystem::current() == s.render) s.render->cameraRendered.remove(s.drawn);
    // A hook of 0 means that construction stopped before one was added.
    if (s.hook && Runtime::tryCurrent() == s.runtime) s.runtime->removeHook(s.hook);
}

void FrameCapture::flush() {
    _state->readBack(true);
}

FrameCapture::Stats FrameCapture::stats() const {
    return _state->stats;
}

int FrameCapture::pending() const {
    const State& s = *_state;
    return s.gpu ? s.gpu->pending() : (s.cpuWaiting ? 1 : 0);
}

} // namespace engine
