#include "app/capture/CameraInput.h"

#include "app/capture/RecordingClock.h"
#include "engine/core/Log.h"
#include "engine/render/FrameCapture.h"
#include "engine/render/Screen.h"

namespace varnelar {

CameraInput::CameraInput(engine::Mp4Recorder& recorder, RecordingClock& clock,
                         std::vector<engine::Camera*> cameras)
    : _recorder(recorder), _width(engine::Screen::width()), _height(engine::Screen::height()) {
    _capture = std::make_unique<engine::FrameCapture>(
        std::move(cameras),
        [this](const engine::FrameCapture::Frame& f) {
            // The recorder takes only pictures of the size it was started with.
            if (f.width != _width || f.height != _height) {
                if (_leftOut++ == 0)
                    engine::Log::warning("CameraInput: the screen changed size while recording; "
                                         "those frames are left out");
                return;
            }
            ++_committed;
            if (f.yuv420)
                _recorder.commitYuv420(f.yuv420, f.time);
            else
                _recorder.commitFrame(f.rgba, f.strideBytes, f.time,
                                      engine::Mp4Recorder::Rows::BottomUp);
        },
        [&clock] { return clock.frameStart(); },
        // Only frames that start a slot of the video are copied; on a GPU they are converted for
        // the encoder there (a quarter of the bytes of RGBA at 60 Hz cross to the CPU, and no
        // CPU thread flips rows or converts colours).
        engine::FrameCapture::Options{
            .want = [&recorder](double time) { return recorder.wantsFrame(time); },
            .yuv420 = engine::FrameCapture::Convert::OnHardware});
}

CameraInput::~CameraInput() {
    dispose();
}

void CameraInput::dispose() {
    if (!_capture) return;
    _capture->flush(); // frames already drawn belong to the recording
    _capture.reset();
}

} // namespace varnelar
