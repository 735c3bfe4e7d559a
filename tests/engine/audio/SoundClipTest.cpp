// Clips decoded with libsndfile from real files in a temporary folder: the three formats the
// app ships, and files that do not decode.
#include "AudioProbe.h"

#include "engine/audio/SoundClip.h"
#include "engine/core/Log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

namespace {

using audiotest::level;
using audiotest::TempDir;
using audiotest::tone;
using engine::SoundClip;
using engine::SoundFileFormat;

// Reads raw bytes through stream buffer iterators, which skip no whitespace. A file that cannot be
// opened gives an empty vector.
std::vector<unsigned char> readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces a file that exists, and creates an empty one when there are no bytes. The stream is a
// temporary, so the data is flushed and the file closed before the function returns.
void writeBytes(const std::filesystem::path& path, const std::vector<unsigned char>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

struct FormatCase {
    const char* file;
    SoundFileFormat format;
    int rate;
    double tolerance; // per sample; Vorbis is lossy, so it is checked by its frequencies
};

// 1 / 32767 is one step of a 16-bit sample, the rounding a lossless format may show. The negative
// value switches the per-sample comparison off.
const FormatCase formats[] = {
    {"tone.wav", SoundFileFormat::Wav, 48000, 1.0 / 32767},
    {"tone.flac", SoundFileFormat::Flac, 44100, 1.0 / 32767},
    {"tone.ogg", SoundFileFormat::OggVorbis, 48000, -1},
    {"tone22.ogg", SoundFileFormat::OggVorbis, 22050, -1},
};

TEST(SoundClip, DecodesWavFlacAndOggVorbisInMonoAndStereo) {
    TempDir dir;
    for (const auto& c : formats) {
        for (int channels : {1, 2}) {
            SCOPED_TRACE(std::string(c.file) + " channels " + std::to_string(channels));
            // The last argument is the frequency of the second channel, so the two sides of a
            // stereo file can be told apart.
            auto original = tone("t", 480, 0.5, 0.5f, c.rate, channels, 1200);
            // The channel count goes in front, giving names such as 1tone.wav and 2tone.wav, so
            // the mono and stereo files do not overwrite each other. It also becomes part of the
            // clip name, which is the file's stem.
            auto path = dir.path() / (std::to_string(channels) + c.file);
            writeSoundFile(path, *original, c.format);

            // Created after the file is written, so it records the load alone. A good file must
            // log nothing at all, not merely no warning.
            engine::LogCapture log;
            auto clip = SoundClip::load(path);
            EXPECT_TRUE(log.lines().empty());
            EXPECT_EQ(clip->name(), path.stem().string());
            EXPECT_EQ(clip->sampleRate(), c.rate);
            EXPECT_EQ(clip->channels(), channels);
            // Stops the test on a mismatch, because the loop below indexes both sample arrays by
            // the length of one. The Vorbis files must keep their exact frame count too.
            ASSERT_EQ(clip->frames(), original->frames());
            if (c.tolerance > 0) {
                double worst = 0;
                for (std::size_t i = 0; i < clip->samples().size(); ++i)
                    worst = std::max(worst,
                                     double(std::abs(clip->samples()[i] - original->samples()[i])));
                EXPECT_LE(worst, c.tolerance);
            }
            EXPECT_NEAR(level(clip->samples(), channels, 480, c.rate, 0), 0.5, 0.02);
            // 1200 Hz on the right with almost no 480 Hz there shows that the channels were
            // neither swapped nor blended. The bound is looser than in the mixing tests because
            // Vorbis adds small errors.
            if (channels == 2) {
                EXPECT_NEAR(level(clip->samples(), 2, 1200, c.rate, 1), 0.5, 0.02);
                EXPECT_LT(level(clip->samples(), 2, 480, c.rate, 1), 0.01);
            }
        }
    }
}

TEST(SoundClip, DecodesFromMemoryAndFoldsManyChannelsToMono) {
    TempDir dir;
    std::vector<float> quad;
    for (int i = 0; i < 4800; ++i)
        quad.insert(quad.end(), {0.1f, 0.2f, 0.3f, 0.4f});
    // fromSamples takes one or two channels; a four-channel file is written through sndfile
    // as a WAV of two stereo clips' worth of samples, read back as four channels.
    auto asStereo = SoundClip::fromSamples("quad", 48000, 2, quad);
    auto path = dir.path() / "quad.wav";
    writeSoundFile(path, *asStereo, SoundFileFormat::Wav);
    auto bytes = readAll(path);
    // Patch the WAV header to four channels of half the frames: same data, other layout.
    bytes[22] = 4;
    // 48000 frames of 4 channels at 2 bytes each make 384000 bytes a second. This field and the
    // block align below must agree with the patched channel count at byte 22.
    std::uint32_t byteRate = 48000 * 4 * 2;
    std::memcpy(&bytes[28], &byteRate, 4);
    // The data is untouched: 19200 samples were 9600 stereo frames and now read as 4800 frames of
    // four channels.
    bytes[32] = 8; // block align
    auto clip = SoundClip::decode("in memory", bytes);
    EXPECT_EQ(clip->name(), "in memory");
    ASSERT_EQ(clip->channels(), 1);
    ASSERT_EQ(clip->frames(), 4800);
    // Folding takes the average, (0.1 + 0.2 + 0.3 + 0.4) / 4 = 0.25; a plain sum would give 1.0.
    EXPECT_NEAR(clip->samples()[100], 0.25f, 1e-4);
}

TEST(SoundClip, AFileThatDoesNotDecodeGivesAnEmptyClipAndOneWarningNamingIt) {
    TempDir dir;
    auto good = dir.path() / "good.flac";
    writeSoundFile(good, *tone("good", 480, 0.5), SoundFileFormat::Flac);
    auto goodBytes = readAll(good);
    struct Case {
        const char* file;
        std::vector<unsigned char> bytes;
        // Null where the decoder's wording is not pinned down; then just the start of the warning
        // is checked.
        const char* reason;
    };
    // The thirty bytes of the FLAC case end inside its first metadata block, which takes 42 bytes
    // together with the file marker. The file is recognised as FLAC but cannot be opened.
    const std::vector<Case> cases = {
        {"empty.ogg", {}, "empty file"},
        {"text.ogg", {'h', 'e', 'l', 'l', 'o', '\n'}, "Format not recognised"},
        {"header-only.flac", {goodBytes.begin(), goodBytes.begin() + 30}, nullptr},
        {"noise.wav", std::vector<unsigned char>(4096, 0xA5), "Format not recognised"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto path = dir.path() / c.file;
        writeBytes(path, c.bytes);
        engine::LogCapture log;
        auto clip = SoundClip::load(path);
        // A failed load still returns a clip object that has its name and no frames, so callers
        // can use it without testing for null.
        EXPECT_TRUE(clip->empty());
        EXPECT_EQ(clip->frames(), 0);
        EXPECT_EQ(clip->name(), path.stem().string());
        ASSERT_EQ(log.warnings().size(), 1u);
        const std::string warning = log.warnings()[0];
        // Searching backwards from position 0 can match at the very start and nowhere else, which
        // makes this a test for a prefix.
        EXPECT_EQ(warning.rfind("Sound clip \"" + path.string() + "\" does not decode (", 0), 0u)
            << warning;
        if (c.reason) {
            EXPECT_EQ(warning, "Sound clip \"" + path.string() + "\" does not decode (" + c.reason +
                                   "); it stays silent");
        }
    }

    engine::LogCapture log;
    EXPECT_TRUE(SoundClip::load(dir.path() / "missing.ogg")->empty());
    // A folder exists but has no bytes to read, and is reported with the same reason as a missing
    // file.
    EXPECT_TRUE(SoundClip::load(dir.path())->empty()); // a folder
    EXPECT_EQ(log.warnings(),
              (std::vector<std::string>{
                  "Sound clip \"" + (dir.path() / "missing.ogg").string() +
                      "\" does not decode (cannot read the file); it stays silent",
                  "Sound clip \"" + dir.path().string() +
                      "\" does not decode (cannot read the file); it stays silent"}));
}

TEST(SoundClip, AFileCutShortGivesTheSamplesBeforeTheCut) {
    TempDir dir;
    auto path = dir.path() / "cut.wav";
    writeSoundFile(path, *tone("cut", 480, 1.0), SoundFileFormat::Wav);
    auto bytes = readAll(path);
    // The header still announces 48000 samples of two bytes, while 24000 follow it. The frame
    // count must therefore come from what was read, not from what the header claims.
    bytes.resize(44 + 2 * 24000); // the header and half of the samples
    writeBytes(path, bytes);
    auto clip = SoundClip::load(path);
    EXPECT_EQ(clip->frames(), 24000);
    EXPECT_NEAR(level(clip->samples(), 1, 480), 0.5, 0.01);
}

TEST(SoundClip, RefusesAClipLongerThanTheLimitThatATinyFileCanHold) {
    TempDir dir;
    // Eleven minutes of silence at 8 kHz compress to a few kilobytes of FLAC.
    auto silence = SoundClip::fromSamples("long", 8000, 1,
                                          std::vector<float>(std::size_t(8000 * 60 * 11), 0.0f));
    auto path = dir.path() / "long.flac";
    writeSoundFile(path, *silence, SoundFileFormat::Flac);
    // A check on file size would let this file through. The limit has to apply to the decoded
    // length, here 660 s against the 600 allowed.
    EXPECT_LT(std::filesystem::file_size(path), 200000u);
    engine::LogCapture log;
    EXPECT_TRUE(SoundClip::load(path)->empty());
    EXPECT_EQ(log.warnings(), std::vector<std::string>{"Sound clip \"" + path.string() +
                                                       "\" does not decode (longer than 600 s); "
                                                       "it stays silent"});
}

TEST(SoundClip, AFailedWriteThrowsAndLeavesNoFile) {
    TempDir dir;
    auto clip = tone("t", 480, 0.1);
    EXPECT_THROW(
        writeSoundFile(dir.path() / "no-folder" / "t.ogg", *clip, SoundFileFormat::OggVorbis),
        std::runtime_error);
    // A clip without samples is refused as well, even though its folder exists and could be
    // written to.
    auto empty = SoundClip::fromSamples("empty", 48000, 1, {});
    EXPECT_THROW(writeSoundFile(dir.path() / "e.wav", *empty, SoundFileFormat::Wav),
                 std::runtime_error);
    // Covers both failures: neither a partial file nor the missing folder may be left behind.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

} // namespace
