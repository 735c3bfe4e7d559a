#pragma once
// One voice of an audio device: a clip, played from its start, stopped, looped, muted, with a
// volume. A voice without a clip, or with a clip that did not decode, stays silent.
#include <memory>

namespace engine {

class SoundClip;
namespace detail {
struct AudioDeviceState;
}

class AudioVoice {
public:
    ~AudioVoice();
    AudioVoice(const AudioVoice&) = delete;
    AudioVoice& operator=(const AudioVoice&) = delete;

    // Stops the voice and sets its clip (none: nullptr).
    void setClip(std::shared_ptr<const SoundClip> clip);
    const std::shared_ptr<const SoundClip>& clip() const { return _clip; }

    // From the start of the clip, also when it is already playing. Heard from the next render.
    void play();
    void stop();
    // True from play() until stop() or the clip's end (never, while it loops). A muted voice
    // that plays is playing.
    bool isPlaying() const;
    // Seconds into the clip while playing; 0 otherwise.
    double playbackSeconds() const;

    void setLoop(bool loop);
    bool loop() const { return _loop; }
    void setMuted(bool muted);
    bool muted() const { return _muted; }
    // Clamped to 0..1.
    void setVolume(float volume);
    float volume() const { return _volume; }

private:
    friend class AudioDevice;
    AudioVoice(std::shared_ptr<detail::AudioDeviceState> device, unsigned source);
    void applyGain();

    std::shared_ptr<detail::AudioDeviceState> _device;
    unsigned _source; // the OpenAL source; 0 when the device has no mixer (then emulated)
    std::shared_ptr<const SoundClip> _clip;
    bool _loop = false;
    bool _muted = false;
    float _volume = 1;
    // Without a mixer the voice plays by the device's sample position, so it ends on time.
    bool _emulatedPlaying = false;
    long long _emulatedStart = 0;
};

} // namespace engine
