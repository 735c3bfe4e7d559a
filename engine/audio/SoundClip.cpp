/*
 * Turns sound files, or their bytes in memory, into float clips through libsndfile, and writes
 * clips back to disk. load() and decode() differ only in how they open the input; both hand the
 * open file to readAll(), which closes it on every path. A decoding failure ends in silent(),
 * which warns and returns an empty clip, so callers always get a clip. Writing reports failure by
 * throwing instead.
 */
#include "engine/audio/SoundClip.h"

#include "engine/core/Log.h"

#include <sndfile.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <stdexcept>
#include <unistd.h>

namespace engine {
namespace {

// libsndfile reads from memory through these callbacks.
struct MemoryFile {
    // Borrowed: the caller's bytes have to stay in place until the file is closed.
    std::span<const unsigned char> bytes;
    sf_count_t at = 0;
};

sf_count_t memLength(void* user) {
    return sf_count_t(static_cast<MemoryFile*>(user)->bytes.size());
}
sf_count_t memSeek(sf_count_t offset, int whence, void* user) {
    auto& f = *static_cast<MemoryFile*>(user);
    sf_count_t base = whence == SEEK_CUR   ? f.at
                      : whence == SEEK_END ? sf_count_t(f.bytes.size())
                                           : 0;
    // The end itself is a valid position. A target outside the bytes returns -1 and leaves the
    // position unchanged.
    sf_count_t to = base + offset;
    if (to < 0 || to > sf_count_t(f.bytes.size())) return -1;
    f.at = to;
    return f.at;
}
sf_count_t memRead(void* out, sf_count_t count, void* user) {
    auto& f = *static_cast<MemoryFile*>(user);
    // With 10 bytes, position 8 and a count of 4, this gives 2; at the end it gives 0, which tells
    // libsndfile that the data is over.
    sf_count_t n = std::clamp<sf_count_t>(sf_count_t(f.bytes.size()) - f.at, 0, count);
    if (n > 0) std::memcpy(out, f.bytes.data() + f.at, std::size_t(n));
    f.at += n;
    return n;
}
// The callback table has a slot for writing, but these files are opened for reading only, so no
// bytes are accepted.
sf_count_t memWrite(const void*, sf_count_t, void*) {
    return 0;
}
sf_count_t memTell(void* user) {
    return static_cast<MemoryFile*>(user)->at;
}

std::shared_ptr<const SoundClip> silent(std::string name, const std::string& shown,
                                        std::string reason) {
    if (!reason.empty() && reason.back() == '.') reason.pop_back(); // sndfile ends some with one
    Log::warning("Sound clip \"" + shown + "\" does not decode (" + reason + "); it stays silent");
    // Zero channels and a zero rate mark the silent clip; frames() and seconds() test for them
    // before dividing.
    return std::make_shared<SoundClip>(std::move(name), 0, 0, std::vector<float>{});
}

// Reads an opened file to its end; closes it.
std::shared_ptr<const SoundClip> readAll(std::string name, const std::string& shown, SNDFILE* sf,
                                         const SF_INFO& info) {
    // Closes the file on each return below, after the return value is built, so the error text is
    // copied while the file is still open.
    struct Closer {
        SNDFILE* f;
        ~Closer() { sf_close(f); }
    } closer{sf};
    if (info.channels < 1 || info.samplerate < 1)
        return silent(std::move(name), shown, "no channels or no sample rate");

    // Read until the end instead of trusting the frame count in the header. The mixer takes
    // mono and stereo; more channels fold down to mono as they are read.
    const int channels = info.channels > 2 ? 1 : info.channels;
    // At 48000 Hz this is 28800000 frames. The limit is checked against frames actually decoded,
    // before a chunk is appended, so memory stays bounded whatever the header claims.
    const std::int64_t maxFrames = std::int64_t(SoundClip::MaxSeconds * info.samplerate);
    constexpr sf_count_t chunkFrames = 4096;
    // Sized by the file's own channel count, since libsndfile delivers all of them before any
    // folding.
    std::vector<float> chunk(std::size_t(chunkFrames) * std::size_t(info.channels));
    std::vector<float> samples;
    std::int64_t frames = 0;
    for (;;) {
        sf_count_t got = sf_readf_float(sf, chunk.data(), chunkFrames);
        if (got <= 0) break;
        frames += got;
        if (frames > maxFrames)
            return silent(std::move(name), shown,
                          "longer than " + std::to_string(int(SoundClip::MaxSeconds)) + " s");
        if (channels == info.channels) {
            samples.insert(samples.end(), chunk.begin(), chunk.begin() + got * info.channels);
            continue;
        }
        // Averages each frame: four channels of 0.8, 0.4, 0 and 0 sum to 1.2 and give 0.3.
        // Dividing by the count keeps the result within the range of the inputs.
        for (sf_count_t i = 0; i < got; ++i) {
            float sum = 0;
            for (int c = 0; c < info.channels; ++c)
                sum += chunk[std::size_t(i * info.channels + c)];
            samples.push_back(sum / float(info.channels));
        }
    }
    // A read error also ends the loop, as a count of 0 or less, so it has to be told apart from
    // the real end here; otherwise a damaged file would pass as a shorter clip.
    if (sf_error(sf) != SF_ERR_NO_ERROR) return silent(std::move(name), shown, sf_strerror(sf));
    if (samples.empty()) return silent(std::move(name), shown, "no samples");
    return std::make_shared<SoundClip>(std::move(name), info.samplerate, channels,
                                       std::move(samples));
}

} // namespace

SoundClip::SoundClip(std::string name, int sampleRate, int channels, std::vector<float> samples)
    : _name(std::move(name)), _sampleRate(sampleRate), _channels(channels),
      _samples(std::move(samples)) {
    // No channels is allowed only together with no samples, the form silent() makes. Otherwise the
    // samples must form whole frames, as frames() divides by the channel count.
    assert((channels == 0 && _samples.empty()) || channels == 1 || channels == 2);
    assert(channels == 0 || _samples.size() % std::size_t(channels) == 0);
}

std::shared_ptr<const SoundClip> SoundClip::load(const std::filesystem::path& path) {
    std::string name = path.stem().string();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return silent(std::move(name), path.string(), "cannot read the file");
    if (std::filesystem::file_size(path, ec) == 0 && !ec)
        return silent(std::move(name), path.string(), "empty file");
    // libsndfile expects a zeroed format when opening for reading and fills in the rest from the
    // file.
    SF_INFO info{};
    SNDFILE* sf = sf_open(path.c_str(), SFM_READ, &info);
    if (!sf) return silent(std::move(name), path.string(), sf_strerror(nullptr));
    return readAll(std::move(name), path.string(), sf, info);
}

std::shared_ptr<const SoundClip> SoundClip::decode(std::string name,
                                                   std::span<const unsigned char> bytes) {
    // A copy for the warnings, because name is moved into the clip in the same call.
    std::string shown = name;
    if (bytes.empty()) return silent(std::move(name), shown, "empty file");
    SF_VIRTUAL_IO io{memLength, memSeek, memRead, memWrite, memTell};
    // libsndfile keeps a pointer to this local. That holds because readAll() closes the file
    // before this function returns.
    MemoryFile file{bytes};
    SF_INFO info{};
    SNDFILE* sf = sf_open_virtual(&io, SFM_READ, &info, &file);
    if (!sf) return silent(std::move(name), shown, sf_strerror(nullptr));
    return readAll(std::move(name), shown, sf, info);
}

std::shared_ptr<const SoundClip> SoundClip::fromSamples(std::string name, int sampleRate,
                                                        int channels, std::vector<float> samples) {
    assert(sampleRate > 0 && (channels == 1 || channels == 2));
    return std::make_shared<SoundClip>(std::move(name), sampleRate, channels, std::move(samples));
}

void writeSoundFile(const std::filesystem::path& path, const SoundClip& clip,
                    SoundFileFormat format, double quality) {
    if (clip.empty())
        throw std::runtime_error("writeSoundFile: clip \"" + clip.name() + "\" is empty");
    SF_INFO info{};
    info.samplerate = clip.sampleRate();
    info.channels = clip.channels();
    switch (format) {
    case SoundFileFormat::Wav:
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        break;
    case SoundFileFormat::Flac:
        info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
        break;
    case SoundFileFormat::OggVorbis:
        info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
        break;
    }
    // Placed beside the target so that the rename stays within one filesystem; the process id
    // keeps two processes writing the same path apart.
    auto temp = path;
    temp += ".tmp-" + std::to_string(getpid());
    SNDFILE* sf = sf_open(temp.c_str(), SFM_WRITE, &info);
    if (!sf)
        throw std::runtime_error("writeSoundFile: cannot write " + temp.string() + ": " +
                                 sf_strerror(nullptr));
    // The quality has to be set before the first samples are written, as the encoder is set up by
    // then.
    if (format == SoundFileFormat::OggVorbis) {
        double q = std::clamp(quality, 0.0, 1.0);
        sf_command(sf, SFC_SET_VBR_ENCODING_QUALITY, &q, sizeof q);
    } else {
        // Without clipping, a sample beyond full scale could wrap to the opposite sign when
        // converted to 16 bits.
        sf_command(sf, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    }
    sf_count_t written = sf_writef_float(sf, clip.samples().data(), clip.frames());
    // The error text is fetched before sf_close(), which ends the life of sf. Closing can fail as
    // well, since it finishes the file, but an earlier write error keeps its message.
    std::string error = written == clip.frames() ? "" : sf_strerror(sf);
    if (sf_close(sf) != 0 && error.empty()) error = "closing failed";
    if (error.empty()) {
        std::error_code ec;
        // Replaces an existing target in one step, and only after the whole file was written and
        // closed.
        std::filesystem::rename(temp, path, ec);
        if (ec) error = ec.message();
    }
    if (!error.empty()) {
        std::error_code ignored;
        // Reached after a failed write, close or rename: the temporary file goes and a file
        // already at path keeps its old content.
        std::filesystem::remove(temp, ignored);
        throw std::runtime_error("writeSoundFile: cannot write " + path.string() + ": " + error);
    }
}

} // namespace engine
