#pragma once
// A sound clip: decoded PCM in memory (interleaved float samples in [-1, 1], one or two
// channels). Clips are shared and never change once made, so voices and devices may hold them.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace engine {

enum class SoundFileFormat { Wav, Flac, OggVorbis };

class SoundClip {
public:
    // Decodes a WAV, FLAC or Ogg Vorbis file (recognised by its content, not its name). A file
    // that is missing or does not decode gives an empty clip named after it and one warning.
    static std::shared_ptr<const SoundClip> load(const std::filesystem::path& path);
    // The same for a file's bytes held in memory; `name` is what the warning names.
    static std::shared_ptr<const SoundClip> decode(std::string name,
                                                   std::span<const unsigned char> bytes);
    // Samples made in code: `samples.size()` must be a multiple of `channels` (1 or 2).
    static std::shared_ptr<const SoundClip> fromSamples(std::string name, int sampleRate,
                                                        int channels, std::vector<float> samples);

    // Longest clip accepted, in seconds: a tiny compressed file can expand to gigabytes.
    static constexpr double MaxSeconds = 10 * 60;

    const std::string& name() const { return _name; }
    int sampleRate() const { return _sampleRate; }
    int channels() const { return _channels; }
    std::int64_t frames() const {
        return _channels ? std::int64_t(_samples.size()) / _channels : 0;
    }
    double seconds() const { return _sampleRate ? double(frames()) / _sampleRate : 0.0; }
    bool empty() const { return _samples.empty(); }
    const std::vector<float>& samples() const { return _samples; }

    SoundClip(std::string name, int sampleRate, int channels, std::vector<float> samples);

private:
    std::string _name;
    int _sampleRate;
    int _channels;
    std::vector<float> _samples;
};

// Writes `clip` as a sound file through a temporary file and a rename, so a failed write never
// leaves half a file. `quality` (0..1) is the Ogg Vorbis encoder's; the other formats store
// 16-bit PCM and clip samples outside [-1, 1]. Throws std::runtime_error when it cannot write.
void writeSoundFile(const std::filesystem::path& path, const SoundClip& clip,
                    SoundFileFormat format, double quality = 0.5);

} // namespace engine
