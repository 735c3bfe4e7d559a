#include "tools/SampleSounds.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <random>

namespace tools {
namespace {

constexpr int Rate = 48000;
constexpr double Pi = 3.14159265358979323846;

double midi(double note) {
    return 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
}

std::vector<float> generate(double seconds, const std::function<double(double)>& f) {
    std::vector<float> out(std::size_t(seconds * Rate));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = float(f(double(i) / Rate));
    return out;
}

// Audio-cookbook biquad: band-pass (constant peak) and low-pass.
struct Biquad {
    double b0, b1, b2, a1, a2, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    static Biquad make(double freq, double q, bool bandPass) {
        double w = 2 * Pi * freq / Rate, alpha = std::sin(w) / (2 * q), c = std::cos(w);
        double a0 = 1 + alpha;
        if (bandPass) return {alpha / a0, 0, -alpha / a0, -2 * c / a0, (1 - alpha) / a0};
        return {(1 - c) / 2 / a0, (1 - c) / a0, (1 - c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0};
    }
    double operator()(double x) {
        double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

std::vector<float> noiseBurst(double seconds, double centre, double q, double decay,
                              std::uint32_t seed, bool bandPass = true) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> white(-1, 1);
    auto filter = Biquad::make(centre, q, bandPass);
    return generate(seconds, [&](double t) {
        return filter(white(rng)) * std::exp(-t / decay) * std::min(1.0, t / 0.0005);
    });
}

// sin(2 pi f t + phase) * exp(-t / decay), sample by sample: a turning phasor, so no sine or
// exponential per sample (the themes hold millions of samples of partials).
class DecayingSine {
public:
    DecayingSine(double freq, double decay, double phase = 0)
        : _z(std::polar(1.0, phase)),
          _step(std::polar(decay > 0 ? std::exp(-1.0 / (decay * Rate)) : 1.0,
                           2 * Pi * freq / Rate)) {}
    double next() {
        double v = _z.imag();
        _z *= _step;
        return v;
    }

private:
    std::complex<double> _z, _step;
};

// A plucked note: partials that die away faster the higher they are.
std::vector<float> pluck(double freq, double seconds, double decay) {
    static const double gains[] = {1.0, 0.354, 0.192, 0.125}; // 1 / k^1.5
    std::vector<DecayingSine> partials;
    for (int k = 1; k <= 4; ++k)
        partials.emplace_back(freq * k, decay / k);
    std::vector<float> out(std::size_t(seconds * Rate));
    for (std::size_t i = 0; i < out.size(); ++i) {
        double v = 0;
        for (int k = 0; k < 4; ++k)
            v += gains[k] * partials[std::size_t(k)].next();
        out[i] = float(v * std::min(1.0, double(i) / (0.004 * Rate)));
    }
    return out;
}

// A struck bell: inharmonic partials with their own decays.
std::vector<float> bell(double freq, double seconds, double decay) {
    static const double ratios[] = {1.0, 2.0, 2.76, 5.4}, gains[] = {1.0, 0.5, 0.3, 0.15};
    std::vector<DecayingSine> partials;
    for (int k = 0; k < 4; ++k)
        partials.emplace_back(freq * ratios[k], decay / (1 + 1.5 * k));
    std::vector<float> out(std::size_t(seconds * Rate));
    for (std::size_t i = 0; i < out.size(); ++i) {
        double v = 0;
        for (int k = 0; k < 4; ++k)
            v += gains[k] * partials[std::size_t(k)].next();
        out[i] = float(v * std::min(1.0, double(i) / (0.003 * Rate)));
    }
    return out;
}

// A held chord tone: slow swell, a slightly detuned double for width, a soft release tail.
std::vector<float> pad(double freq, double held, double attack, double release) {
    DecayingSine base(freq, 0), wide(freq * 1.004, 0, 1), octave(freq * 2, 0);
    std::vector<float> out(std::size_t((held + release) * Rate));
    for (std::size_t i = 0; i < out.size(); ++i) {
        double t = double(i) / Rate, env = std::min(1.0, t / attack);
        if (t > held) env *= 0.5 * (1 + std::cos(Pi * std::min(1.0, (t - held) / release)));
        out[i] = float((base.next() + 0.6 * wide.next() + 0.25 * octave.next()) * env);
    }
    return out;
}

// A mix buffer. With `wrap`, whatever is added past the end goes on at the start, so a loop
// of it has no seam; a sound ringing over the end is heard at the top of the next pass.
struct Mix {
    int channels;
    bool wrap;
    std::size_t frames;
    std::vector<float> data;

    Mix(double seconds, int channels, bool wrap)
        : channels(channels), wrap(wrap), frames(std::size_t(std::llround(seconds * Rate))),
          data(frames * std::size_t(channels)) {}

    // pan -1 (left) .. 1 (right), equal power.
    void add(double at, const std::vector<float>& sound, double gain, double pan = 0) {
        auto start = std::size_t(std::llround(at * Rate));
        double left = gain * std::cos((pan + 1) * Pi / 4),
               right = gain * std::sin((pan + 1) * Pi / 4);
        for (std::size_t i = 0; i < sound.size(); ++i) {
            std::size_t at = start + i;
            if (at >= frames) {
                if (!wrap) break;
                at %= frames;
            }
            if (channels == 1) {
                data[at] += float(gain * sound[i]);
            } else {
                data[2 * at] += float(left * sound[i]);
                data[2 * at + 1] += float(right * sound[i]);
            }
        }
    }

    // A feedback echo across the sides, wrapped like everything else.
    void echo(double delay, double feedback, int repeats) {
        std::vector<float> dry = data;
        auto shift = std::size_t(std::llround(delay * Rate));
        double gain = 1;
        for (int r = 1; r <= repeats; ++r) {
            gain *= feedback;
            for (std::size_t i = 0; i < frames; ++i) {
                std::size_t to = i + shift * std::size_t(r);
                if (to >= frames) {
                    if (!wrap) break;
                    to %= frames;
                }
                for (int c = 0; c < channels; ++c) {
                    int from = (channels == 2 && r % 2) ? 1 - c : c; // ping-pong
                    data[to * std::size_t(channels) + std::size_t(c)] +=
                        float(gain * dry[i * std::size_t(channels) + std::size_t(from)]);
                }
            }
        }
    }

    std::shared_ptr<const engine::SoundClip> clip(std::string name, float peak) {
        float highest = 0;
        for (float x : data)
            highest = std::max(highest, std::abs(x));
        if (highest > 0)
            for (float& x : data)
                x *= peak / highest;
        return engine::SoundClip::fromSamples(std::move(name), Rate, channels, std::move(data));
    }
};

// Mirror up, shutter across, mirror down: two bright clicks with a soft rattle between.
std::shared_ptr<const engine::SoundClip> photoShutter() {
    Mix mix(0.3, 1, false);
    mix.add(0.0, noiseBurst(0.08, 3200, 1.2, 0.006, 11), 1.0);
    mix.add(
        0.0,
        generate(0.06, [](double t) { return std::sin(2 * Pi * 140 * t) * std::exp(-t / 0.012); }),
        0.5);
    for (int i = 0; i < 4; ++i)
        mix.add(0.012 + 0.011 * i, noiseBurst(0.02, 6000, 2, 0.002, 20 + i), 0.18 - 0.03 * i);
    mix.add(0.085, noiseBurst(0.08, 4800, 1.5, 0.004, 31), 0.85);
    mix.add(
        0.085,
        generate(0.05, [](double t) { return std::sin(2 * Pi * 190 * t) * std::exp(-t / 0.008); }),
        0.35);
    return mix.clip("photo_shutter", 0.8f);
}

// "Done": a falling two-note chime.
std::shared_ptr<const engine::SoundClip> videoEnd() {
    Mix mix(1.0, 1, false);
    mix.add(0.0, bell(midi(84), 0.9, 0.45), 0.8);  // C6
    mix.add(0.16, bell(midi(79), 0.84, 0.5), 1.0); // G5
    return mix.clip("video_end", 0.7f);
}

// A pellet into water: a rising bubble, a smaller one after it, a little splash.
std::shared_ptr<const engine::SoundClip> foodDrop() {
    auto bubble = [](double from, double to, double sweep, double decay) {
        double phase = 0;
        return generate(decay * 6, [=](double t) mutable {
            double f = from * std::pow(to / from, std::min(1.0, t / sweep));
            phase += 2 * Pi * f / Rate;
            return std::sin(phase) * std::exp(-t / decay) * std::min(1.0, t / 0.002);
        });
    };
    Mix mix(0.5, 1, false);
    mix.add(0.0, noiseBurst(0.2, 1800, 0.7, 0.03, 41, false), 0.25);
    mix.add(0.01, bubble(260, 1100, 0.05, 0.04), 1.0);
    mix.add(0.13, bubble(420, 1500, 0.03, 0.025), 0.45);
    return mix.clip("food_drop", 0.8f);
}

// Four bars at 120 beats a minute (8 s), Cmaj7 Am7 Fmaj7 G6: pads, a plucked arpeggio panned
// left and right, a round bass and a soft shaker.
std::shared_ptr<const engine::SoundClip> reefTheme() {
    const double beat = 0.5, bar = 4 * beat;
    const int chords[4][4] = {
        {48, 52, 55, 59}, {45, 48, 52, 55}, {41, 45, 48, 52}, {43, 47, 50, 52}};
    Mix mix(4 * bar, 2, true);
    for (int b = 0; b < 4; ++b) {
        double start = b * bar;
        for (int n = 0; n < 4; ++n)
            mix.add(start, pad(midi(chords[b][n] + 12), bar, 0.35, 0.6), 0.05, -0.5 + n / 3.0);
        for (int e = 0; e < 8; ++e) { // eighth notes up and down the chord, an octave higher
            static const int order[8] = {0, 1, 2, 3, 2, 3, 1, 2};
            int note = chords[b][order[e]] + 24 + (e == 3 ? 12 : 0);
            mix.add(start + e * beat / 2, pluck(midi(note), 0.9, 0.35), 0.16, e % 2 ? 0.45 : -0.45);
        }
        for (int q : {0, 2, 3}) // bass on beats 1, 3 and 4
            mix.add(start + q * beat, pluck(midi(chords[b][0] - 12), 0.8, 0.5),
                    q == 0 ? 0.5 : 0.35);
        for (int s = 0; s < 16; ++s)
            mix.add(start + s * beat / 4, noiseBurst(0.05, 8000, 1.5, 0.01, 100 + b * 16 + s),
                    s % 4 == 2 ? 0.1 : 0.05, 0.2);
    }
    return mix.clip("theme_reef", 0.7f);
}

// Three slow bars at 90 beats a minute (8 s) in D minor, Dm9 Bbmaj7 Gm7: a deep drone, wide
// pads breathing twice a bar, sparse bells with a ping-pong echo.
std::shared_ptr<const engine::SoundClip> midwaterTheme() {
    const double beat = 60.0 / 90, bar = 4 * beat;
    const int chords[3][4] = {{50, 53, 57, 64}, {46, 50, 53, 57}, {43, 46, 50, 53}};
    Mix mix(3 * bar, 2, true);
    const double length = 3 * bar;
    // Whole cycles in the loop, and 6 slow swells: the drone has no seam either.
    auto whole = [=](double freq) { return std::round(freq * length) / length; };
    const double low = whole(midi(38)), fifth = whole(midi(45));
    mix.add(0,
            generate(length,
                     [=](double t) {
                         double swell = 0.75 + 0.25 * std::sin(2 * Pi * 6 * t / length);
                         return swell *
                                (std::sin(2 * Pi * low * t) + 0.3 * std::sin(2 * Pi * fifth * t));
                     }),
            0.22);
    for (int b = 0; b < 3; ++b)
        for (int n = 0; n < 4; ++n)
            mix.add(b * bar, pad(midi(chords[b][n]), bar, 1.0, 1.2), 0.07, n % 2 ? 0.6 : -0.5);
    // D minor pentatonic, a fixed pattern of quarter-note steps.
    const int scale[] = {62, 65, 67, 69, 72, 74, 77};
    const int pattern[][2] = {{0, 3}, {3, 5}, {5, 4}, {7, 2}, {8, 1}, {9, 0}, {10, 6}, {11, 4}};
    for (auto [step, degree] : pattern)
        mix.add(step * beat, bell(midi(scale[degree] + 12), 2.5, 1.1), 0.12, step % 2 ? 0.3 : -0.3);
    mix.echo(beat * 0.75, 0.35, 4);
    return mix.clip("theme_midwater", 0.7f);
}

} // namespace

std::vector<SampleSound> sampleSounds() {
    return {
        {"photo_shutter.ogg", photoShutter(), false},  {"video_end.ogg", videoEnd(), false},
        {"food_drop.ogg", foodDrop(), false},          {"theme_reef.ogg", reefTheme(), true},
        {"theme_midwater.ogg", midwaterTheme(), true},
    };
}

std::vector<std::string> writeSampleSounds(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    std::vector<std::string> files;
    for (auto& sound : sampleSounds()) {
        engine::writeSoundFile(dir / sound.file, *sound.clip, engine::SoundFileFormat::OggVorbis,
                               0.5);
        files.push_back(sound.file);
    }
    return files;
}

} // namespace tools
