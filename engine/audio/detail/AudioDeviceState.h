#pragma once
// What a device and its voices share: the OpenAL device and context, clip buffers, readers.
// Private to engine/audio; it holds OpenAL types.
#include "engine/audio/AudioDevice.h"
#include "engine/audio/MixReader.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <memory>
#include <unordered_map>
#include <vector>

namespace engine {
class SoundClip;
}

namespace engine::detail {

struct AudioDeviceState {
    AudioOutput output = AudioOutput::Null;
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    LPALCRENDERSAMPLESSOFT renderSamples = nullptr;
    bool floatBuffers = false;   // AL_EXT_FLOAT32
    bool directChannels = false; // AL_SOFT_direct_channels: stereo clips go straight to L/R
    bool warnedNoSource = false;

    std::int64_t position = 0;
    float listenerVolume = 1;
    bool listenerMuted = false;

    struct Buffer {
        std::weak_ptr<const SoundClip> clip;
        ALuint id = 0;
    };
    std::unordered_map<const SoundClip*, Buffer> buffers;
    std::vector<std::weak_ptr<MixReader>> readers;
    MixBlock last;

    AudioDeviceState() = default;
    AudioDeviceState(const AudioDeviceState&) = delete;
    AudioDeviceState& operator=(const AudioDeviceState&) = delete;
    ~AudioDeviceState();

    bool hasMixer() const { return context != nullptr; }
    // OpenAL calls act on the current context; devices take turns on the one thread.
    void bind();
    // The buffer holding `clip`, uploaded once per device; 0 for an empty clip.
    ALuint bufferFor(const std::shared_ptr<const SoundClip>& clip);
    // A new source set up for the app's flat (not positional) sound; 0 when none is left.
    ALuint newSource();
    void applyListener();
};

} // namespace engine::detail
