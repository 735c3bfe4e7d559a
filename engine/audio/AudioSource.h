#pragma once
// An audio source: a component that plays one clip on the running Runtime's audio device, with
// loop, mute and volume settings. Flat sound: where its object stands does not matter.
#include "engine/core/Component.h"

#include <memory>

namespace engine {

class AudioVoice;
class SoundClip;

class AudioSource : public BehaviourComponent<AudioSource> {
public:
    AudioSource();
    AudioSource(const AudioSource& other); // the settings, not what is playing
    ~AudioSource() override;

    // Stops the source and sets its clip (none: nullptr). A clip that did not decode is silent.
    void setClip(std::shared_ptr<const SoundClip> clip);
    const std::shared_ptr<const SoundClip>& clip() const { return _clip; }

    // From the start of the clip, also when it is already playing; heard from this frame's mix
    // on. Only while the source is live: otherwise a warning names its object, nothing plays.
    void play();
    void stop();
    // True from play() until stop(), the clip's end (never, while it loops), or the source
    // stops being live. A muted source that plays is playing.
    bool isPlaying() const;

    void setLoop(bool loop);
    bool loop() const { return _loop; }
    void setMuted(bool muted);
    bool muted() const { return _muted; }
    // Clamped to 0..1.
    void setVolume(float volume);
    float volume() const { return _volume; }
    // Play the clip from its start each time the source becomes live.
    void setPlayWhenEnabled(bool play) { _playWhenEnabled = play; }
    bool playWhenEnabled() const { return _playWhenEnabled; }

    // For the inspector: the settings, the clip's name and whether it is playing.
    void visitFields(FieldVisitor& visit) override;

protected:
    void onEnabled() override;
    void onDisabled() override;

private:
    AudioVoice& voice();

    std::shared_ptr<const SoundClip> _clip;
    bool _loop = false;
    bool _muted = false;
    float _volume = 1;
    bool _playWhenEnabled = false;
    std::unique_ptr<AudioVoice> _voice; // made on the Runtime's device when first needed
};

} // namespace engine
