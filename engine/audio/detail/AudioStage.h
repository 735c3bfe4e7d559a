#pragma once
// The audio of one Runtime: its device, its live listeners, and the Stage::Audio hook that
// renders each frame's samples. The hook owns the stage, so both go away with the Runtime.
#include "engine/audio/AudioDevice.h"
#include "engine/core/Ref.h"

#include <memory>
#include <vector>

namespace engine {
class AudioListener;
}

namespace engine::detail {

class AudioStage {
public:
    // The stage of the running Runtime, made and hooked in on first use.
    static std::shared_ptr<AudioStage> current();

    AudioDevice& device();
    AudioDevice& setDevice(std::unique_ptr<AudioDevice> device);

    // The last one added that is still registered is the listener heard.
    void addListener(AudioListener& listener);
    void removeListener(AudioListener& listener);
    // Sets the device's listener volume and mute from the listener heard.
    void applyListener();

    void run();

private:
    std::unique_ptr<AudioDevice> _device;
    double _seconds = 0; // real seconds of frames since the device was chosen
    std::vector<Ref<AudioListener>> _listeners;
};

} // namespace engine::detail
