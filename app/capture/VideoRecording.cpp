#include "app/capture/VideoRecording.h"

#include "app/capture/CaptureServices.h"
#include "engine/render/Screen.h"

#include <vector>

namespace varnelar {

VideoRecording::~VideoRecording() {
    stopInputs();
}

void VideoRecording::stopInputs() {
    // Disposing hands over what is still buffered, so it needs the recorder and clock alive.
    if (_cameraInput) _cameraInput->dispose();
    if (_audioInput) _audioInput->dispose();
    _cameraInput.reset();
    _audioInput.reset();
}

bool VideoRecording::start(engine::Camera& camera, engine::AudioListener* listener) {
    // The inputs of an earlier recording never outlive the recorder and clock they feed.
    stopInputs();
    auto recorder = std::make_shared<engine::Mp4Recorder>();
    _recorder = recorder;
    if (!recorder->start(recordingFolder(),
                         recorderSettings(engine::Screen::width(), engine::Screen::height())))
        return false;
    _clock = std::make_shared<RecordingClock>();
    _cameraInput =
        std::make_unique<CameraInput>(*recorder, *_clock, std::vector<engine::Camera*>{&camera});
    _audioInput = std::make_unique<AudioInput>(*recorder, *_clock, listener);
    return true;
}

bool VideoRecording::running() const {
    return inputsRunning() && _recorder && _recorder->isRecording();
}

std::optional<std::string> VideoRecording::poll() {
    if (!inputsRunning() || !_recorder || _recorder->state() != engine::Mp4Recorder::State::Idle)
        return std::nullopt;
    stopInputs();
    std::string error = _recorder->error();
    return error.empty() ? std::string("the recording ended") : error;
}

engine::Task<std::string> VideoRecording::stop() {
    const double end = _clock ? _clock->now() : 0.0;
    stopInputs();
    if (!_recorder) {
        engine::TaskSource<std::string> refused;
        refused.setError(std::make_exception_ptr(std::runtime_error("not recording")));
        return refused.task();
    }
    return _recorder->finishWriting(end);
}

} // namespace varnelar
