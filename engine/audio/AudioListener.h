#pragma once
// The listener: whose mix is what the user hears. Its volume and mute act on everything heard.
// One is heard at a time: the one enabled last among those live. With none, the mix is heard at
// full volume.
#include "engine/core/Component.h"

#include <memory>

namespace engine {

namespace detail {
class AudioStage;
}

class AudioListener : public BehaviourComponent<AudioListener> {
public:
    AudioListener() = default;
    AudioListener(const AudioListener& other);

    // Clamped to 0..1.
    void setVolume(float volume);
    float volume() const { return _volume; }
    void setMuted(bool muted);
    bool muted() const { return _muted; }

protected:
    void onEnabled() override;
    void onDisabled() override;

private:
    void changed();

    float _volume = 1;
    bool _muted = false;
    std::weak_ptr<detail::AudioStage> _stage; // where it is registered while live
};

} // namespace engine
