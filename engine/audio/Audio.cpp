/*
 * Forwards device choice and lookup to whichever audio stage is current at the moment of the call.
 */
#include "engine/audio/Audio.h"

#include "engine/audio/detail/AudioStage.h"

namespace engine {

AudioDevice& Audio::useDevice(std::unique_ptr<AudioDevice> device) {
    return detail::AudioStage::current()->setDevice(std::move(device));
}

AudioDevice& Audio::device() {
    return detail::AudioStage::current()->device();
}

} // namespace engine
