#pragma once
// Feeds what the listener hears into a recorder: the sound device's mix tap, drained once a
// frame (at the read-back stage) and stamped by the sample position on the recording's clock.
// Only a loopback device can be tapped; on the speakers the video gets a silent track (and one
// warning says so).
#include "engine/media/Mp4Recorder.h"

#include <cstdint>
#include <memory>

namespace engine {
class AudioListener;
class MixReader;
} // namespace engine

namespace varnelar {

class RecordingClock;

class AudioInput {
public:
    AudioInput(engine::Mp4Recorder& recorder, RecordingClock& clock,
               engine::AudioListener* listener);
    ~AudioInput();
    AudioInput(const AudioInput&) = delete;
    AudioInput& operator=(const AudioInput&) = delete;

    // Commits what is buffered, then no more.
    void dispose();
    bool disposed() const { return !_reader; }
    std::int64_t sampleFramesCommitted() const { return _committed; }

private:
    void drain();

    engine::Mp4Recorder& _recorder;
    RecordingClock& _clock;
    std::shared_ptr<engine::MixReader> _reader;
    int _hook = 0;
    std::int64_t _committed = 0;
};

} // namespace varnelar
