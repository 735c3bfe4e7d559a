#pragma once
// Helpers for hearing what a test's mix holds: tones made in code, the level of one frequency,
// peaks, and a temporary folder.
#include "engine/audio/MixReader.h"
#include "engine/audio/SoundClip.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace audiotest {

constexpr double Pi = 3.14159265358979323846;

// A tone of `freq` Hz; with two channels the right one carries `rightFreq` (0: silence).
inline std::shared_ptr<const engine::SoundClip> tone(std::string name, double freq, double seconds,
                                                     float amplitude = 0.5f, int rate = 48000,
                                                     int channels = 1, double rightFreq = 0) {
    auto frames = std::size_t(std::llround(seconds * rate));
    std::vector<float> samples(frames * std::size_t(channels));
    for (std::size_t i = 0; i < frames; ++i) {
        double t = double(i) / rate;
        samples[i * channels] = amplitude * float(std::sin(2 * Pi * freq * t));
        if (channels == 2)
            samples[i * 2 + 1] =
                rightFreq > 0 ? amplitude * float(std::sin(2 * Pi * rightFreq * t)) : 0.0f;
    }
    return engine::SoundClip::fromSamples(std::move(name), rate, channels, std::move(samples));
}

// Amplitude of the `freq` Hz component of one channel of interleaved samples (Goertzel);
// channel -1 takes the mean of all channels.
inline double level(std::span<const float> samples, int channels, double freq, int rate = 48000,
                    int channel = -1) {
    std::size_t frames = samples.size() / std::size_t(channels);
    if (frames == 0) return 0;
    double w = 2 * Pi * freq / rate, c = 2 * std::cos(w), s1 = 0, s2 = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        double x = 0;
        if (channel >= 0) {
            x = samples[i * channels + std::size_t(channel)];
        } else {
            for (int k = 0; k < channels; ++k)
                x += samples[i * channels + std::size_t(k)];
            x /= channels;
        }
        double s0 = x + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    return 2 * std::sqrt(std::max(power, 0.0)) / double(frames);
}

inline double level(const engine::MixBlock& block, double freq, int channel = -1) {
    return level(block.samples, engine::MixBlock::Channels, freq, engine::MixBlock::Rate, channel);
}

inline float peak(std::span<const float> samples) {
    float p = 0;
    for (float x : samples)
        p = std::max(p, std::abs(x));
    return p;
}

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "varnelar-audio-XXXXXX");
        if (!mkdtemp(pattern.data())) throw std::runtime_error("TempDir: mkdtemp failed");
        _path = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return _path; }

private:
    std::filesystem::path _path;
};

} // namespace audiotest
