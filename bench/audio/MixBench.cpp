// One second of 48 kHz stereo mixed on the loopback device, rendered frame by frame (800 sample
// frames, as at 60 frames a second), with 32 voices playing and with one. The "x_real_time"
// counter is seconds of sound mixed per second of wall time (shown with "/s"): how many times
// faster than real time. Each run checks that the mix it made was not silent.
#include "engine/audio/AudioDevice.h"
#include "engine/audio/AudioVoice.h"
#include "engine/audio/SoundClip.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

// A two-second loop of a tone with a few partials; every voice gets its own pitch.
std::shared_ptr<const engine::SoundClip> clip(int index) {
    const int rate = 48000, frames = 2 * rate;
    double freq = 220.0 * std::pow(2.0, index / 12.0);
    std::vector<float> samples(frames);
    for (int i = 0; i < frames; ++i) {
        double t = double(i) / rate;
        samples[std::size_t(i)] =
            float(0.02 * (std::sin(2 * M_PI * freq * t) + 0.5 * std::sin(4 * M_PI * freq * t) +
                          0.25 * std::sin(6 * M_PI * freq * t)));
    }
    return engine::SoundClip::fromSamples("voice" + std::to_string(index), rate, 1, samples);
}

void BM_MixOneSecond(benchmark::State& state) {
    auto device = engine::AudioDevice::openLoopback();
    if (device->output() != engine::AudioOutput::Loopback) {
        state.SkipWithError("no loopback device");
        return;
    }
    std::vector<std::unique_ptr<engine::AudioVoice>> voices;
    for (int i = 0; i < state.range(0); ++i) {
        auto voice = device->createVoice();
        voice->setClip(clip(i));
        voice->setLoop(true);
        voice->setVolume(0.5f + 0.5f * float(i % 2));
        voice->play();
        voices.push_back(std::move(voice));
    }
    constexpr int PerFrame = engine::AudioDevice::Rate / 60;
    for (auto _ : state) {
        for (int f = 0; f < 60; ++f)
            benchmark::DoNotOptimize(device->render(PerFrame).samples.data());
    }
    double energy = 0;
    for (float x : device->render(PerFrame).samples)
        energy += double(x) * x;
    int playing = 0;
    for (auto& v : voices)
        playing += v->isPlaying();
    if (energy < 1e-3 || playing != state.range(0)) state.SkipWithError("the mix was silent");
    state.counters["x_real_time"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["voices_playing"] = playing;
}

BENCHMARK(BM_MixOneSecond)->Arg(1)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
