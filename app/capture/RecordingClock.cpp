#include "app/capture/RecordingClock.h"

#include "engine/audio/Audio.h"
#include "engine/core/Time.h"

#include <algorithm>

namespace varnelar {

RecordingClock::RecordingClock() : _start(engine::Audio::device().samplePosition()) {}

double RecordingClock::timeOfSample(std::int64_t sampleFrame) const {
    return double(sampleFrame - _start) / engine::AudioDevice::Rate;
}

double RecordingClock::now() const {
    return timeOfSample(engine::Audio::device().samplePosition());
}

double RecordingClock::frameStart() const {
    // After the audio stage the mix already holds this frame's block; before it, it does not.
    return std::max(0.0, now() - double(engine::Time::realFrameTime()));
}

} // namespace varnelar
