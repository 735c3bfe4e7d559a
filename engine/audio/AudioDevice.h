#pragma once
// The audio device: where voices are mixed for the one listener. Three outputs:
//   Speakers  the system's sound output; OpenAL Soft mixes on its own thread, in real time.
//   Loopback  the mix rendered into memory at 48 kHz stereo float when render() or advanceTo()
//             asks for it: tests, headless runs and the video recorder hear exactly this.
//   Null      no sound at all (no device on the machine); voices still play and end on time.
// Every block rendered on Loopback (silence on Null) goes to the mix readers.
#include "engine/audio/MixReader.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace engine {

class AudioVoice;
namespace detail {
struct AudioDeviceState;
}

enum class AudioOutput { Speakers, Loopback, Null };

class AudioDevice {
public:
    static constexpr int Rate = MixBlock::Rate;
    static constexpr int Channels = MixBlock::Channels;

    // The default sound output, or the one named. Without it: a Null device and one warning.
    static std::unique_ptr<AudioDevice> openSpeakers(std::string_view name = {});
    // Falls back to Null with one warning when the library lacks loopback rendering.
    static std::unique_ptr<AudioDevice> openLoopback();
    static std::unique_ptr<AudioDevice> openNull();

    ~AudioDevice();
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    AudioOutput output() const;

    // A voice of this device; it keeps the device's mixer alive while it lives.
    std::unique_ptr<AudioVoice> createVoice();

    // The listener: volume (0..1) and mute over everything heard.
    void setListenerVolume(float volume);
    float listenerVolume() const;
    void setListenerMuted(bool muted);
    bool listenerMuted() const;

    // Moves the mix on to `seconds` after the device opened: renders the sample frames up to
    // round(seconds * Rate) and returns them (none when the mix is already there). `frame` tags
    // the block. On Speakers the returned block is empty: that mix is not reachable.
    const MixBlock& advanceTo(double seconds, std::int64_t frame = 0);
    // Renders exactly `sampleFrames` more.
    const MixBlock& render(std::int64_t sampleFrames, std::int64_t frame = 0);
    // Sample frames rendered (or, on Speakers, passed) since the device opened.
    std::int64_t samplePosition() const;
    double seconds() const { return double(samplePosition()) / Rate; }

    // Receives every block rendered from now on, buffering at most `capacityFrames` sample
    // frames. The device forgets the reader once the caller drops it.
    std::shared_ptr<MixReader> addReader(std::int64_t capacityFrames);

private:
    explicit AudioDevice(std::shared_ptr<detail::AudioDeviceState> state);
    std::shared_ptr<detail::AudioDeviceState> _state;
};

} // namespace engine
