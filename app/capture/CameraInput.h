#pragma once
// Feeds what the listed cameras draw into a recorder: every frame that starts a frame slot of the
// recording (and finds room in the recorder's queue) is read back from the GPU a frame or two
// later, without waiting for it — on a hardware GPU already converted for the encoder — and
// stamped with the recording's clock at the time it was drawn. Disposing hands over the frames
// still on the GPU and stops.
#include "engine/media/Mp4Recorder.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace engine {
class Camera;
class FrameCapture;
} // namespace engine

namespace varnelar {

class RecordingClock;

class CameraInput {
public:
    // The recorder must have been started at the current screen size.
    CameraInput(engine::Mp4Recorder& recorder, RecordingClock& clock,
                std::vector<engine::Camera*> cameras);
    ~CameraInput();
    CameraInput(const CameraInput&) = delete;
    CameraInput& operator=(const CameraInput&) = delete;

    // No frame is committed after this.
    void dispose();
    bool disposed() const { return !_capture; }
    std::int64_t framesCommitted() const { return _committed; }
    // Frames of another size than the recording's (the screen was resized): left out.
    std::int64_t framesLeftOut() const { return _leftOut; }

private:
    engine::Mp4Recorder& _recorder;
    std::unique_ptr<engine::FrameCapture> _capture;
    int _width = 0, _height = 0;
    std::int64_t _committed = 0, _leftOut = 0;
};

} // namespace varnelar
