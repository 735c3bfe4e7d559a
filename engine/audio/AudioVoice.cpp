/*
 * Drives one OpenAL source or, when the source id is 0, imitates one from the device's sample
 * position. The imitation is a playing flag and a start position; nothing marks the end of the
 * clip, so isPlaying() works it out on each call. Calls that reach OpenAL bind the device's
 * context first.
 */
#include "engine/audio/AudioVoice.h"

#include "engine/audio/SoundClip.h"
#include "engine/audio/detail/AudioDeviceState.h"

#include <algorithm>
#include <cmath>

namespace engine {

AudioVoice::AudioVoice(std::shared_ptr<detail::AudioDeviceState> device, unsigned source)
    : _device(std::move(device)), _source(source) {}

AudioVoice::~AudioVoice() {
    if (!_source) return;
    _device->bind();
    alSourceStop(_source);
    alSourcei(_source, AL_BUFFER, 0);
    alDeleteSources(1, &_source);
}

void AudioVoice::setClip(std::shared_ptr<const SoundClip> clip) {
    // OpenAL refuses a new buffer on a playing source, so the stop comes first. It also clears the
    // emulated flag, so an empty clip never counts as playing.
    stop();
    _clip = std::move(clip);
    if (!_source) return;
    ALuint buffer = _device->bufferFor(_clip);
    _device->bind();
    alSourcei(_source, AL_BUFFER, ALint(buffer));
}

void AudioVoice::play() {
    if (!_clip || _clip->empty()) return;
    if (!_source) {
        _emulatedPlaying = true;
        _emulatedStart = _device->position;
        return;
    }
    _device->bind();
    ALint buffer = 0;
    alGetSourcei(_source, AL_BUFFER, &buffer);
    if (!buffer) return; // the clip could not be uploaded (warned then)
    alSourceRewind(_source);
    alSourcePlay(_source);
}

void AudioVoice::stop() {
    _emulatedPlaying = false;
    if (!_source) return;
    _device->bind();
    alSourceStop(_source);
}

bool AudioVoice::isPlaying() const {
    if (!_source) {
        if (!_emulatedPlaying || !_clip) return false;
        if (_loop) return true;
        // A 1.5 s clip started at position 48000 has ended once the position reaches 120000.
        double played = double(_device->position - _emulatedStart) / AudioDevice::Rate;
        return played < _clip->seconds();
    }
    _device->bind();
    ALint state = 0;
    alGetSourcei(_source, AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
}

double AudioVoice::playbackSeconds() const {
    if (!isPlaying()) return 0;
    if (!_source) {
        double played = double(_device->position - _emulatedStart) / AudioDevice::Rate;
        return _loop ? std::fmod(played, _clip->seconds()) : played;
    }
    ALfloat seconds = 0;
    // isPlaying() has already bound the context.
    alGetSourcef(_source, AL_SEC_OFFSET, &seconds);
    return seconds;
}

void AudioVoice::setLoop(bool loop) {
    if (!_source && _emulatedPlaying && _loop && !loop && _clip) {
        // Ending the loop on the emulated voice: the current pass still plays to its end.
        double played = double(_device->position - _emulatedStart) / AudioDevice::Rate;
        double passes = std::floor(played / _clip->seconds());
        // For a 2 s clip 5 s into its loop, passes is 2 and the start moves on by 192000 frames,
        // leaving 1 s to play. Unmoved, 5 s against 2 s would end the voice at once.
        _emulatedStart += std::int64_t(passes * _clip->seconds() * AudioDevice::Rate);
    }
    _loop = loop;
    if (!_source) return;
    _device->bind();
    alSourcei(_source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
}

void AudioVoice::setMuted(bool muted) {
    _muted = muted;
    applyGain();
}

void AudioVoice::setVolume(float volume) {
    _volume = volume >= 0 ? std::min(volume, 1.0f) : 0.0f; // NaN goes to 0 too
    applyGain();
}

void AudioVoice::applyGain() {
    if (!_source) return;
    _device->bind();
    // Muting only zeroes the gain: the clip runs on and unmuting brings back the stored volume.
    alSourcef(_source, AL_GAIN, _muted ? 0.0f : _volume);
}

} // namespace engine
