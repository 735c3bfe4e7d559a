#pragma once
// The running Runtime's audio: one device, and the audio stage that moves its mix on once a
// frame (Stage::Audio, after the after-frame hooks), by the frame's real duration, so a paused
// game (speed 0) still sounds and the mix keeps pace with the clock. Blocks rendered there carry
// the frame number; the mix readers of the device get them (see AudioDevice, MixReader).
#include "engine/audio/AudioDevice.h"

#include <memory>

namespace engine {

class Audio {
public:
    // The device the running Runtime mixes on from now on: a loopback device for tests, headless
    // runs and recording. Call it before any audio source plays; voices made earlier stay on
    // the device they were made on.
    static AudioDevice& useDevice(std::unique_ptr<AudioDevice> device);
    // The running Runtime's device; the first use opens the speakers (a silent device and one
    // warning when there are none) and hooks the audio stage in.
    static AudioDevice& device();
};

} // namespace engine
