/*
 * Keeps a source's settings in its own fields and mirrors them to a voice that is created only
 * when the source first has to play. Each setter writes its field and then updates the voice if
 * there is one, while voice() copies the fields over on creation, so settings made earlier are not
 * lost. Becoming live can start playback; ceasing to be live stops it but keeps the voice for next
 * time.
 */
#include "engine/audio/AudioSource.h"

#include "engine/audio/Audio.h"
#include "engine/audio/AudioVoice.h"
#include "engine/audio/SoundClip.h"
#include "engine/core/Fields.h"
#include "engine/core/Log.h"

#include <algorithm>

namespace engine {

AudioSource::AudioSource() = default;

AudioSource::AudioSource(const AudioSource& other)
    : BehaviourComponent(other), _clip(other._clip), _loop(other._loop), _muted(other._muted),
      _volume(other._volume), _playWhenEnabled(other._playWhenEnabled) {}

// Defined here because the header only forward-declares AudioVoice, and unique_ptr needs the full
// type to delete it.
AudioSource::~AudioSource() = default;

AudioVoice& AudioSource::voice() {
    if (!_voice) {
        _voice = Audio::device().createVoice();
        _voice->setClip(_clip);
        _voice->setLoop(_loop);
        _voice->setMuted(_muted);
        _voice->setVolume(_volume);
    }
    return *_voice;
}

void AudioSource::setClip(std::shared_ptr<const SoundClip> clip) {
    _clip = std::move(clip);
    if (_voice) _voice->setClip(_clip);
}

void AudioSource::play() {
    if (!isLive()) {
        Log::warning("AudioSource on \"" + name() + "\" is not live: play() plays nothing");
        return;
    }
    voice().play();
}

void AudioSource::stop() {
    if (_voice) _voice->stop();
}

bool AudioSource::isPlaying() const {
    return _voice && _voice->isPlaying();
}

void AudioSource::setLoop(bool loop) {
    _loop = loop;
    if (_voice) _voice->setLoop(loop);
}

void AudioSource::setMuted(bool muted) {
    _muted = muted;
    if (_voice) _voice->setMuted(muted);
}

void AudioSource::setVolume(float volume) {
    // NaN fails the comparison and becomes 0; 1.7 becomes 1.
    _volume = volume >= 0 ? std::min(volume, 1.0f) : 0.0f;
    if (_voice) _voice->setVolume(_volume);
}

void AudioSource::onEnabled() {
    if (_playWhenEnabled && _clip) voice().play();
}

void AudioSource::onDisabled() {
    stop();
}

void AudioSource::visitFields(FieldVisitor& visit) {
    visit.text("clip", _clip ? _clip->name() : std::string());
    visit.boolean("loop", _loop);
    visit.boolean("muted", _muted);
    visit.boolean("playWhenEnabled", _playWhenEnabled);
    visit.boolean("playing", isPlaying());
    visit.number("volume", _volume, false);
}

} // namespace engine
