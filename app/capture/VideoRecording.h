#pragma once
// One video recording as both capture controllers make it: the recorder, the clock and the
// camera and sound inputs that feed it, made together for every recording and ended together,
// the inputs always before what they feed. A recording that fails on its own (a full disk, an
// encoder error) is noticed at the next poll: the inputs stop there, and the controller tells
// the user.
#include "app/capture/AudioInput.h"
#include "app/capture/CameraInput.h"
#include "app/capture/RecordingClock.h"
#include "engine/core/Task.h"
#include "engine/media/Mp4Recorder.h"

#include <memory>
#include <optional>
#include <string>

namespace engine {
class AudioListener;
class Camera;
} // namespace engine

namespace varnelar {

class VideoRecording {
public:
    VideoRecording() = default;
    ~VideoRecording();
    VideoRecording(const VideoRecording&) = delete;
    VideoRecording& operator=(const VideoRecording&) = delete;

    // Records `camera`'s view and what the listener hears at the current screen size, with the
    // capture settings. False when the recorder refused (it logged why); nothing runs then.
    bool start(engine::Camera& camera, engine::AudioListener* listener);
    // Started and neither stopped nor failed on its own.
    bool running() const;
    // Once per frame: when the recording failed on its own since the last poll, stops the inputs
    // and gives the reason (once).
    std::optional<std::string> poll();
    // Stops the inputs and finishes the file up to now: its full path, or a failed task.
    engine::Task<std::string> stop();

    // The current or last recording's recorder (for its path and counts); null before the first.
    const std::shared_ptr<engine::Mp4Recorder>& recorder() const { return _recorder; }
    bool inputsRunning() const { return _cameraInput || _audioInput; }

private:
    void stopInputs();

    // Declared before the inputs, so that the inputs go first.
    std::shared_ptr<engine::Mp4Recorder> _recorder;
    std::shared_ptr<RecordingClock> _clock;
    std::unique_ptr<CameraInput> _cameraInput;
    std::unique_ptr<AudioInput> _audioInput;
};

} // namespace varnelar
