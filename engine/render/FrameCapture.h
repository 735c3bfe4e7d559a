#pragma once
// Copies of what a set of cameras drew, every frame, without waiting for the GPU. Right after
// the last listed camera of a frame has drawn (before the UI goes over it) the whole target is
// copied into a pixel buffer on the GPU; at Stage::ReadBack the copies the GPU has finished,
// usually those of one or two frames before, are handed to the handler, oldest first. A video
// of one camera is recorded this way.
//
//     engine::FrameCapture capture({camera}, [&](const engine::FrameCapture::Frame& f) {
//         recorder.commitFrame(f.rgba, f.strideBytes, f.time, engine::Mp4Recorder::Rows::BottomUp);
//     }, [&] { return clock.now(); });
//
// Needs the running RenderSystem and Runtime (main thread). On the null renderer each frame is
// what RenderSystem::readPixels gives, handed out in the same frame.
//
// Options: `want` is asked for every drawn frame (with its stamp) whether to copy it at all, so
// a video of 30 frames a second copies half the frames of a 60 Hz loop; `yuv420` converts each
// copy on the GPU into the planes a video encoder takes (see Frame::yuv420), where the size
// allows it (width a multiple of 8, height of 4; RGBA otherwise and on the null renderer).
// OnHardware leaves it to a software renderer to hand RGBA: there the conversion's texture
// fetches cost more CPU (on the threads that draw) than the encoder's own converter.
#include "engine/core/Ref.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace engine {

class Camera;

class FrameCapture {
public:
    struct Frame {
        const std::uint8_t* rgba = nullptr; // RGBA8, rows bottom to top; valid during the call
        // Or, when converted: YUV 4:2:0 (BT.709, limited range), top row first, planes Y, U, V
        // one after the other without padding; valid during the call.
        const std::uint8_t* yuv420 = nullptr;
        int width = 0;
        int height = 0;
        int strideBytes = 0;
        double time = 0;        // the stamp taken when the frame was drawn
        std::int64_t frame = 0; // the frame number that drew it
    };
    using Handler = std::function<void(const Frame&)>;
    // Called when the frame is drawn; without one the time is the Runtime's elapsed real time.
    using Stamp = std::function<double()>;
    using Want = std::function<bool(double time)>;
    enum class Convert { Never, Always, OnHardware };
    struct Options {
        Want want; // none: every frame
        Convert yuv420 = Convert::Never;
    };

    struct Stats {
        std::int64_t drawn = 0;     // frames the cameras drew
        std::int64_t unwanted = 0;  // drawn and not copied (`want` said no)
        std::int64_t queued = 0;    // frames copied on the GPU
        std::int64_t delivered = 0; // frames handed to the handler
        std::int64_t stalls = 0;    // times a copy had to be waited for (GPU far behind)
    };

    FrameCapture(std::vector<Camera*> cameras, Handler handler, Stamp stamp = {});
    FrameCapture(std::vector<Camera*> cameras, Handler handler, Stamp stamp, Options options);
    // Copies still on the GPU are dropped (flush() first to keep them).
    ~FrameCapture();
    FrameCapture(const FrameCapture&) = delete;
    FrameCapture& operator=(const FrameCapture&) = delete;

    // Waits for every copy still on the GPU and hands it out now.
    void flush();
    Stats stats() const;
    // Copies queued and not handed out yet.
    int pending() const;

private:
    struct State;
    std::unique_ptr<State> _state;
};

} // namespace engine
