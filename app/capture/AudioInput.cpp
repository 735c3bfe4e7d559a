#include "app/capture/AudioInput.h"

#include "app/capture/RecordingClock.h"
#include "engine/audio/Audio.h"
#include "engine/audio/MixReader.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"

#include <span>

namespace varnelar {

namespace {
// Two seconds of mix may wait; the recorder takes it every frame.
constexpr std::int64_t BufferFrames = 2 * engine::MixBlock::Rate;
} // namespace

AudioInput::AudioInput(engine::Mp4Recorder& recorder, RecordingClock& clock, engine::AudioListener*)
    : _recorder(recorder), _clock(clock) {
    // The device mixes for the listener heard (its volume and mute included): that is the tap.
    auto& device = engine::Audio::device();
    if (device.output() == engine::AudioOutput::Speakers)
        engine::Log::warning("AudioInput: the speakers' mix cannot be tapped; the video has no "
                             "sound (run with the loopback device to record it)");
    _reader = device.addReader(BufferFrames);
    _hook = engine::Runtime::current().addHook(engine::Stage::ReadBack, [this] { drain(); });
}

AudioInput::~AudioInput() {
    dispose();
}

void AudioInput::drain() {
    if (!_reader) return;
    for (const engine::MixBlock& block : _reader->takeAll()) {
        if (block.samples.empty()) continue;
        _recorder.commitAudio(std::span<const float>(block.samples),
                              _clock.timeOfSample(block.firstSample));
        _committed += block.frames();
    }
}

void AudioInput::dispose() {
    if (!_reader) return;
    drain();
    if (engine::Runtime* rt = engine::Runtime::tryCurrent()) rt->removeHook(_hook);
    _reader.reset();
}

} // namespace varnelar
