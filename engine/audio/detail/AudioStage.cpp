#include "engine/audio/detail/AudioStage.h"

#include "engine/audio/Audio.h"
#include "engine/audio/AudioListener.h"
#include "engine/core/Runtime.h"

#include <algorithm>

namespace engine::detail {
namespace {

// Only one Runtime exists at a time, and its stage dies with it, so one slot is enough.
std::weak_ptr<AudioStage> g_stage;

} // namespace

std::shared_ptr<AudioStage> AudioStage::current() {
    Runtime& runtime = Runtime::current();
    if (auto stage = g_stage.lock()) return stage;
    auto stage = std::make_shared<AudioStage>();
    runtime.addHook(Stage::Audio, [stage] {
        auto self = stage; // the hook may move in the runtime's list while it runs
        self->run();
    });
    g_stage = stage;
    return stage;
}

AudioDevice& AudioStage::device() {
    if (!_device) setDevice(AudioDevice::openSpeakers());
    return *_device;
}

AudioDevice& AudioStage::setDevice(std::unique_ptr<AudioDevice> device) {
    _device = std::move(device);
    _seconds = _device->seconds();
    applyListener();
    return *_device;
}

void AudioStage::addListener(AudioListener& listener) {
    removeListener(listener);
    _listeners.emplace_back(&listener);
    applyListener();
}

void AudioStage::removeListener(AudioListener& listener) {
    std::erase_if(_listeners,
                  [&](const Ref<AudioListener>& r) { return !r || r.get() == &listener; });
    applyListener();
}

void AudioStage::applyListener() {
    if (!_device) return;
    // Without a listener the mix is still heard, at full volume.
    AudioListener* heard = nullptr;
    for (auto& r : _listeners)
        if (r) heard = r.get();
    float volume = heard ? heard->volume() : 1.0f;
    bool muted = heard && heard->muted();
    if (_device->listenerVolume() != volume) _device->setListenerVolume(volume);
    if (_device->listenerMuted() != muted) _device->setListenerMuted(muted);
}

void AudioStage::run() {
    if (!_device) return; // nothing has asked for sound yet (a listener alone does not)
    const TimeState& time = Runtime::current().time();
    _seconds += time.realFrameTime;
    applyListener();
    _device->advanceTo(_seconds, time.frameNumber);
}

} // namespace engine::detail
