/*
 * Holds a listener's volume and mute and passes changes on to the audio stage it joined when
 * enabled; while it has no stage, they are only stored.
 */
#include "engine/audio/AudioListener.h"

#include "engine/audio/detail/AudioStage.h"

#include <algorithm>

namespace engine {

AudioListener::AudioListener(const AudioListener& other)
    : BehaviourComponent(other), _volume(other._volume), _muted(other._muted) {}

void AudioListener::setVolume(float volume) {
    // Written so that NaN fails the comparison and gives 0.
    _volume = volume >= 0 ? std::min(volume, 1.0f) : 0.0f;
    changed();
}

void AudioListener::setMuted(bool muted) {
    _muted = muted;
    changed();
}

void AudioListener::changed() {
    if (auto stage = _stage.lock()) stage->applyListener();
}

void AudioListener::onEnabled() {
    auto stage = detail::AudioStage::current();
    stage->addListener(*this);
    _stage = stage;
}

void AudioListener::onDisabled() {
    if (auto stage = _stage.lock()) stage->removeListener(*this);
    _stage.reset();
}

} // namespace engine
