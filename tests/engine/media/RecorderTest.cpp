// The MP4 recorder with real encoders: files are checked with ffprobe and decoded with ffmpeg.
#include "MediaTools.h"

#include "engine/core/Log.h"
#include "engine/media/Mp4Recorder.h"
#include "engine/media/detail/Mp4Writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <future>
#include <regex>
#include <thread>

using engine::Mp4Recorder;
using namespace mediatest;

namespace {

constexpr double Pi = 3.14159265358979323846;

Mp4Recorder::Result finishAndWait(Mp4Recorder& recorder, std::optional<double> endTime = {}) {
    std::promise<Mp4Recorder::Result> promise;
    auto result = promise.get_future();
    auto done = [&promise](const Mp4Recorder::Result& r) { promise.set_value(r); };
    if (endTime)
        recorder.finish(*endTime, done);
    else
        recorder.finish(done);
    return result.get();
}

// Stereo block of `frames` samples starting at sample `first`: a tone from `toneStart` on.
std::vector<float> toneBlock(std::int64_t first, int frames, double frequency, double toneStart) {
    std::vector<float> block(static_cast<std::size_t>(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        double t = static_cast<double>(first + i) / 48000.0;
        float v = t >= toneStart ? static_cast<float>(0.5 * std::sin(2 * Pi * frequency * t)) : 0;
        block[2 * i] = v;
        block[2 * i + 1] = v;
    }
    return block;
}

Mp4Recorder::Settings smallSettings(int width, int height) {
    Mp4Recorder::Settings settings;
    settings.width = width;
    settings.height = height;
    settings.waitWhenFull = true; // these tests count frames; none may be lost to timing
    return settings;
}

} // namespace

// A 3-second clip like the app makes: a picture per frame, sound per frame from the same clock.
// The picture turns bright at 1.5 s and a 1 kHz tone starts at 1.5 s: both must land together.
TEST(Mp4Recorder, ThreeSecondsOfPicturesAndSoundMakeAPlainH264AacMp4) {
    TempFolder folder;
    engine::LogCapture log;
    const int width = 320, height = 180;
    Mp4Recorder recorder;
    ASSERT_TRUE(recorder.start(folder.path(), smallSettings(width, height)));
    EXPECT_TRUE(recorder.isRecording());
    for (int frame = 0; frame < 90; ++frame) {
        double time = frame / 30.0;
        auto picture =
            flatPicture(width, height, frame < 45 ? Rgb{30, 30, 30} : Rgb{220, 220, 220});
        recorder.commitFrame(picture.data(), width * 4, time);
        auto sound = toneBlock(frame * 1600, 1600, 1000, 1.5);
        recorder.commitAudio(std::span<const float>(sound), time);
    }
    auto result = finishAndWait(recorder);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(recorder.state(), Mp4Recorder::State::Idle);
    EXPECT_EQ(result.path, recorder.path());
    EXPECT_TRUE(std::regex_match(
        std::filesystem::path(result.path).filename().string(),
        std::regex(R"(recording_\d{4}_\d{2}_\d{2}_\d{2}_\d{2}_\d{2}_\d{3}\.mp4)")));
    EXPECT_EQ(std::filesystem::path(result.path).parent_path(), folder.path());
    EXPECT_TRUE(log.contains("Mp4Recorder: saved " + result.path + " (90 frames, 3.000 s)"));
    // Nothing but the recording is left in the folder.
    int files = 0;
    for (auto& entry : std::filesystem::directory_iterator(folder.path())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1);

    // A plain MP4: index in front, no fragments.
    auto boxes = topLevelBoxes(result.path);
    ASSERT_GE(boxes.size(), 3u);
    EXPECT_EQ(boxes[0], "ftyp");
    EXPECT_EQ(boxes[1], "moov");
    EXPECT_EQ(std::count(boxes.begin(), boxes.end(), "moof"), 0);

    auto probed = probe(result.path);
    auto* video = stream(probed, "video");
    auto* audio = stream(probed, "audio");
    ASSERT_TRUE(video && audio) << probed.dump();
    EXPECT_EQ(video->value("codec_name", ""), "h264");
    EXPECT_EQ(video->value("pix_fmt", ""), "yuv420p");
    EXPECT_EQ(video->value("width", 0), width);
    EXPECT_EQ(video->value("height", 0), height);
    EXPECT_DOUBLE_EQ(number((*video)["avg_frame_rate"]), 30.0);
    EXPECT_DOUBLE_EQ(number((*video)["r_frame_rate"]), 30.0);
    EXPECT_NEAR(number((*video)["nb_read_frames"]), 90, 1);
    EXPECT_NEAR(number(probed["format"]["duration"]), 3.0, 1.0 / 30);
    EXPECT_EQ(audio->value("codec_name", ""), "aac");
    EXPECT_DOUBLE_EQ(number((*audio)["sample_rate"]), 48000);
    EXPECT_EQ(audio->value("channels", 0), 2);
    EXPECT_NEAR(number((*audio)["duration"]), 3.0, 1.0 / 30);

    // The picture: the first bright frame is frame 45.
    auto frames = decodePictures(result.path);
    int firstBright = -1;
    for (int i = 0; i < 90 && firstBright < 0; ++i)
        if (centreColour(frames, width, height, i).g > 128) firstBright = i;
    EXPECT_EQ(firstBright, 45);

    // The sound: the tone is there, at 1 kHz and not elsewhere, and starts where the picture
    // turns bright (within a frame).
    auto sound = decodeSound(result.path);
    ASSERT_GE(sound.size(), 2u * 48000 * 29 / 10);
    const std::size_t second = 2 * 48000;
    double atTone = tonePower(sound, 96000, 24000, 2, 0, 1000, 48000);
    double offTone = tonePower(sound, 96000, 24000, 2, 0, 1500, 48000);
    double beforeTone = tonePower(sound, 24000, 24000, 2, 1, 1000, 48000);
    EXPECT_GT(atTone, 0.03); // a 0.5 sine gives 0.0625
    EXPECT_LT(offTone, atTone / 100);
    EXPECT_LT(beforeTone, atTone / 1000);
    std::size_t onset = 0;
    for (std::size_t i = 0; i < sound.size() / 2; ++i)
        if (std::fabs(sound[2 * i]) > 0.1f) {
            onset = i;
            break;
        }
    EXPECT_NEAR(static_cast<double>(onset) / 48000, 1.5, 1.0 / 30) << "sound out of sync";
    (void)second;
}

namespace {

struct TimingCase {
    const char* name;
    double inputRate;
};

} // namespace

// Whatever rate the pictures come at, the file has 30 frames a second: faster input skips
// pictures, slower input repeats the previous one. Each output frame shows the picture nearest
// its time, or the latest one before it.
TEST(Mp4Recorder, InputFasterOrSlowerThanTheFrameRateStillGives30Fps) {
    const TimingCase cases[] = {{"fast", 50}, {"slow", 10}, {"a little slow", 29}};
    const int width = 64, height = 48;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        Mp4Recorder recorder;
        ASSERT_TRUE(recorder.start(folder.path(), smallSettings(width, height)));
        int inputs = static_cast<int>(c.inputRate);
        std::vector<double> times;
        for (int i = 0; i < inputs; ++i) {
            double time = i / c.inputRate;
            times.push_back(time);
            auto picture = flatPicture(width, height, indexColour(i));
            recorder.commitFrame(picture.data(), width * 4, time);
            // 16-bit sound in blocks as long as the gap to the next picture.
            std::int64_t first = std::llround(time * 48000);
            std::int64_t next = std::llround((i + 1) / c.inputRate * 48000);
            std::vector<std::int16_t> sound(static_cast<std::size_t>(next - first) * 2);
            for (std::size_t k = 0; k < sound.size() / 2; ++k) {
                double t = static_cast<double>(first + static_cast<std::int64_t>(k)) / 48000;
                sound[2 * k] = sound[2 * k + 1] =
                    static_cast<std::int16_t>(12000 * std::sin(2 * Pi * 440 * t));
            }
            recorder.commitAudio(std::span<const std::int16_t>(sound), time);
        }
        auto result = finishAndWait(recorder, 1.0);
        ASSERT_TRUE(result.ok) << result.error;
        auto stats = recorder.stats();
        EXPECT_EQ(stats.framesWritten, 30);
        EXPECT_EQ(stats.framesCommitted + stats.framesSkipped, inputs);
        EXPECT_EQ(stats.framesCommitted + stats.framesRepeated, 30);
        EXPECT_EQ(stats.framesDropped, 0);

        auto probed = probe(result.path);
        auto* video = stream(probed, "video");
        ASSERT_TRUE(video);
        EXPECT_DOUBLE_EQ(number((*video)["avg_frame_rate"]), 30.0);
        EXPECT_NEAR(number((*video)["nb_read_frames"]), 30, 0.5);
        EXPECT_NEAR(number(probed["format"]["duration"]), 1.0, 1.0 / 30);

        auto frames = decodePictures(result.path);
        int previous = -1;
        for (int k = 0; k < 30; ++k) {
            int shown = nearestIndex(centreColour(frames, width, height, k));
            ASSERT_GE(shown, 0) << "frame " << k << " shows no input picture";
            double slotTime = k / 30.0;
            EXPECT_GE(shown, previous) << "frame " << k;
            // Never a picture from more than half a frame in the future...
            EXPECT_LE(times[shown], slotTime + 1.0 / 60 + 1e-9) << "frame " << k;
            // ...and never an older one when a later picture was due by then.
            if (shown + 1 < inputs) {
                EXPECT_GT(times[shown + 1], slotTime - 1.0 / 60 - 1e-9) << "frame " << k;
            }
            previous = shown;
        }
        auto sound = decodeSound(result.path);
        EXPECT_GT(tonePower(sound, 4800, 38400, 2, 0, 440, 48000), 0.02);
    }
}

// With a queue of one picture and no waiting, pictures that find the encoder busy are dropped
// and counted, and their slots repeat the previous picture: the file keeps its frame rate.
TEST(Mp4Recorder, AFullQueueDropsPicturesAndKeepsTheFrameRate) {
    TempFolder folder;
    engine::LogCapture log;
    const int width = 320, height = 240;
    Mp4Recorder::Settings settings;
    settings.width = width;
    settings.height = height;
    settings.queueFrames = 1;
    // Made beforehand, so the commits come back to back: drawing each one between commits gave
    // the encoder time to catch up where the test's own code runs slowly (ThreadSanitizer).
    std::vector<std::vector<std::uint8_t>> pictures;
    for (int i = 0; i < 60; ++i) {
        pictures.push_back(flatPicture(width, height, indexColour(i)));
    }
    Mp4Recorder recorder;
    ASSERT_TRUE(recorder.start(folder.path(), settings));
    for (int i = 0; i < 60; ++i) {
        recorder.commitFrame(pictures[i].data(), width * 4, i / 30.0);
    }
    auto result = finishAndWait(recorder, 2.0);
    ASSERT_TRUE(result.ok) << result.error;
    auto stats = recorder.stats();
    EXPECT_GT(stats.framesDropped, 0);
    EXPECT_EQ(stats.framesCommitted + stats.framesDropped, 60);
    EXPECT_EQ(stats.framesRepeated, stats.framesDropped);
    EXPECT_EQ(stats.framesWritten, 60);
    auto warnings = log.warnings();
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(),
                         "Mp4Recorder: the encoder is behind; dropping frames"),
              1);
    EXPECT_TRUE(log.contains("Mp4Recorder: " + std::to_string(stats.framesDropped) +
                             " frames dropped because the encoder was behind"));
    auto probed = probe(result.path);
    auto* video = stream(probed, "video");
    ASSERT_TRUE(video);
    EXPECT_NEAR(number((*video)["nb_read_frames"]), 60, 0.5);
    EXPECT_DOUBLE_EQ(number((*video)["avg_frame_rate"]), 30.0);
    // No sound came in: the track is silence of the same length.
    EXPECT_NEAR(number((*stream(probed, "audio"))["duration"]), 2.0, 1.0 / 30);
}

namespace {

struct SizeCase {
    int width, height;
    Mp4Recorder::Rows rows;
    int expectedWidth, expectedHeight;
};

// Top half red, bottom half blue, and the last row (which rounding drops when odd) green.
std::vector<std::uint8_t> markedPicture(int width, int height, Mp4Recorder::Rows rows) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        Rgb c = y == height - 1 ? Rgb{0, 255, 0} : y < height / 2 ? Rgb{220, 0, 0} : Rgb{0, 0, 220};
        int row = rows == Mp4Recorder::Rows::TopDown ? y : height - 1 - y;
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = pixels.data() + (static_cast<std::size_t>(row) * width + x) * 4;
            p[0] = static_cast<std::uint8_t>(c.r);
            p[1] = static_cast<std::uint8_t>(c.g);
            p[2] = static_cast<std::uint8_t>(c.b);
            p[3] = 255;
        }
    }
    return pixels;
}

} // namespace

// H.264 needs even sizes: odd ones lose their last column or row, which the log says; rows may
// come bottom row first (as read back from the GPU).
TEST(Mp4Recorder, OddSizesAreRoundedDownToEven) {
    using Rows = Mp4Recorder::Rows;
    const SizeCase cases[] = {
        {161, 97, Rows::TopDown, 160, 96},
        {161, 97, Rows::BottomUp, 160, 96},
        {64, 48, Rows::BottomUp, 64, 48},
        {3, 5, Rows::TopDown, 2, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) +
                     (c.rows == Rows::TopDown ? " top-down" : " bottom-up"));
        TempFolder folder;
        engine::LogCapture log;
        Mp4Recorder recorder;
        ASSERT_TRUE(recorder.start(folder.path(), smallSettings(c.width, c.height)));
        EXPECT_EQ(recorder.width(), c.expectedWidth);
        EXPECT_EQ(recorder.height(), c.expectedHeight);
        std::string note = "Mp4Recorder: " + std::to_string(c.width) + "x" +
                           std::to_string(c.height) + " is odd; recording " +
                           std::to_string(c.expectedWidth) + "x" +
                           std::to_string(c.expectedHeight) + " (H.264 needs even sizes)";
        EXPECT_EQ(log.contains(note), c.width != c.expectedWidth || c.height != c.expectedHeight);
        auto picture = markedPicture(c.width, c.height, c.rows);
        for (int i = 0; i < 3; ++i)
            recorder.commitFrame(picture.data(), c.width * 4, i / 30.0, c.rows);
        auto result = finishAndWait(recorder);
        ASSERT_TRUE(result.ok) << result.error;
        auto probed = probe(result.path);
        auto* video = stream(probed, "video");
        ASSERT_TRUE(video);
        EXPECT_EQ(video->value("width", 0), c.expectedWidth);
        EXPECT_EQ(video->value("height", 0), c.expectedHeight);
        if (c.expectedHeight < 8) continue; // too small for colour checks after 4:2:0
        auto frames = decodePictures(result.path);
        const int w = c.expectedWidth;
        const int h = c.expectedHeight;
        ASSERT_GE(frames.size(), static_cast<std::size_t>(w) * h * 3);
        auto pixel = [&](int x, int y) {
            const std::uint8_t* p = frames.data() + (static_cast<std::size_t>(y) * w + x) * 3;
            return Rgb{p[0], p[1], p[2]};
        };
        Rgb top = pixel(w / 2, 1);
        Rgb bottom = pixel(w / 2, h - 1);
        EXPECT_GT(top.r, 150) << "the top is not red: " << top.r << "," << top.g << "," << top.b;
        if (c.height != h) {
            EXPECT_GT(bottom.b, 150) << bottom.r << "," << bottom.g << "," << bottom.b;
            EXPECT_LT(bottom.g, 60) << "the dropped row shows";
        } else {
            EXPECT_GT(bottom.g, 150) << "the last row is missing";
        }
    }
}

TEST(Mp4Recorder, SizesTooSmallOrBadSettingsAreRefused) {
    TempFolder folder;
    engine::LogCapture log;
    Mp4Recorder recorder;
    auto settings = smallSettings(1, 1);
    EXPECT_FALSE(recorder.start(folder.path(), settings));
    EXPECT_TRUE(log.contains(
        "Mp4Recorder: cannot start recording: the picture size 1x1 is too small (at least 2x2)"));
    settings = smallSettings(64, 48);
    settings.audioChannels = 6;
    EXPECT_FALSE(recorder.start(folder.path(), settings));
    EXPECT_TRUE(log.contains("Mp4Recorder: cannot start recording: 6 sound channels (1 or 2)"));
    EXPECT_EQ(recorder.state(), Mp4Recorder::State::Idle);
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

// The writer's step down: a second, faster encoder continues the stream under the same
// headers, so every frame before and after the switch decodes as what was encoded.
TEST(Mp4Recorder, AFasterEncoderContinuesTheStreamFrameForFrame) {
    TempFolder folder;
    const int width = 320, height = 240;
    engine::detail::Mp4Format format;
    format.width = width;
    format.height = height;
    const std::string path = folder / "stepped.mp4";
    {
        engine::detail::Mp4Writer writer(path, format);
        for (int i = 0; i < 60; ++i) {
            if (i == 1) {
                EXPECT_EQ(writer.stepDown(), engine::detail::Mp4Writer::Step::NotYet)
                    << "no packet out yet: its time stamps are not settled";
            }
            if (i == 31) {
                ASSERT_EQ(writer.stepDown(), engine::detail::Mp4Writer::Step::Done);
            }
            auto picture = flatPicture(width, height, indexColour(i));
            writer.encodePicture(picture.data(), width * 4, i);
        }
        EXPECT_EQ(writer.stepDown(), engine::detail::Mp4Writer::Step::Impossible)
            << "once per file";
        writer.finish();
    }
    auto frames = decodePictures(path);
    ASSERT_EQ(frames.size(), std::size_t(60) * width * height * 3);
    for (int i = 0; i < 60; ++i)
        EXPECT_EQ(nearestIndex(centreColour(frames, width, height, i)), i) << "frame " << i;
}

// Pictures that pile up make the recorder step its encoder down once, before it has to drop
// any: the file is whole, at the frame rate, and ends on the last picture.
TEST(Mp4Recorder, AnEncoderThatFallsBehindIsMadeFasterForTheRestOfTheRecording) {
    TempFolder folder;
    engine::LogCapture log;
    const int width = 640, height = 360;
    Mp4Recorder::Settings settings;
    settings.width = width;
    settings.height = height;
    Mp4Recorder recorder;
    ASSERT_TRUE(recorder.start(folder.path(), settings));
    // Noise is slow to encode and quick to commit: the queue fills at once. (Made beforehand, so
    // that committing stays quick also in an instrumented build.)
    std::uint32_t seed = 11;
    std::vector<std::vector<std::uint8_t>> pictures;
    for (int i = 0; i < 39; ++i)
        pictures.push_back(noisePicture(width, height, seed));
    // Committed as fast as there is room, so the queue stays full, until the step (the first
    // encoder must have given out a packet first); at most 20 s of slots.
    std::int64_t lastTaken = 0;
    int slot = 0;
    for (; slot < 600 && (slot < 39 || recorder.stats().encoderSteps == 0); ++slot) {
        const auto before = recorder.stats().framesCommitted;
        recorder.commitFrame(pictures[std::size_t(slot % 39)].data(), width * 4, slot / 30.0);
        if (recorder.stats().framesCommitted > before)
            lastTaken = slot;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Once the encoder has caught up, a last picture that must be in the file.
    for (int i = 0; i < 20000 && recorder.stats().framesWritten < lastTaken + 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto last = flatPicture(width, height, indexColour(77));
    recorder.commitFrame(last.data(), width * 4, slot / 30.0);
    auto result = finishAndWait(recorder);
    ASSERT_TRUE(result.ok) << result.error;
    auto stats = recorder.stats();
    EXPECT_EQ(stats.encoderSteps, 1);
    const auto lines = log.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const auto& l) {
        return l.text.rfind("Mp4Recorder: the encoder is behind; encoding faster for the rest of "
                            "the recording (the switch took ",
                            0) == 0;
    }));
    auto probed = probe(result.path);
    auto* video = stream(probed, "video");
    ASSERT_TRUE(video);
    EXPECT_NEAR(number((*video)["nb_read_frames"]), double(stats.framesWritten), 0.5);
    EXPECT_DOUBLE_EQ(number((*video)["avg_frame_rate"]), 30.0);
    auto frames = decodePictures(result.path);
    const auto count = frames.size() / (std::size_t(width) * height * 3);
    ASSERT_EQ(std::int64_t(count), stats.framesWritten);
    EXPECT_EQ(nearestIndex(centreColour(frames, width, height, int(count) - 1)), 77);
}

namespace {

// The planes commitYuv420 takes for a flat colour (BT.709, limited range).
std::vector<std::uint8_t> flatPlanes(int width, int height, Rgb c) {
    const double r = c.r / 255.0, g = c.g / 255.0, b = c.b / 255.0;
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    auto byte = [](double v) { return static_cast<std::uint8_t>(std::lround(v)); };
    const std::size_t area = static_cast<std::size_t>(width) * height;
    std::vector<std::uint8_t> planes(area + area / 2);
    std::fill(planes.begin(), planes.begin() + area, byte(16 + 219 * y));
    std::fill(planes.begin() + area, planes.begin() + area + area / 4,
              byte(128 + 224 * (b - y) / 1.8556));
    std::fill(planes.begin() + area + area / 4, planes.end(), byte(128 + 224 * (r - y) / 1.5748));
    return planes;
}

} // namespace

// What a capture input does: ask whether a drawn frame is wanted, then commit its copy (RGBA or
// already converted). Every slot of the file is counted once, by what happened to it.
TEST(Mp4Recorder, EverySlotIsCountedByWhatHappenedToItsFrame) {
    TempFolder folder;
    const int width = 64, height = 48;
    Mp4Recorder recorder;
    ASSERT_TRUE(recorder.start(folder.path(), smallSettings(width, height)));
    auto at = [](double slot) { return slot / 30.0; };
    // Slot 0: drawn, wanted, committed as RGBA.
    EXPECT_TRUE(recorder.wantsFrame(at(0)));
    auto first = flatPicture(width, height, indexColour(3));
    recorder.commitFrame(first.data(), width * 4, at(0));
    EXPECT_FALSE(recorder.wantsFrame(at(0.4))) << "the slot has its picture";
    // Slot 1: drawn and wanted, but its copy never comes.
    EXPECT_TRUE(recorder.wantsFrame(at(1)));
    // Slot 2: nothing drawn. Slot 3: two frames drawn, the first one held, committed as planes.
    EXPECT_TRUE(recorder.wantsFrame(at(2.6)));
    EXPECT_FALSE(recorder.wantsFrame(at(3.2))) << "a picture for the slot is on its way";
    auto planes = flatPlanes(width, height, indexColour(100));
    recorder.commitYuv420(planes.data(), at(2.6));
    // Slot 4: committed without asking; slot 5 only by the end time.
    auto last = flatPicture(width, height, indexColour(200));
    recorder.commitFrame(last.data(), width * 4, at(4));
    EXPECT_FALSE(recorder.wantsFrame(at(4)));
    auto result = finishAndWait(recorder, at(6));
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_FALSE(recorder.wantsFrame(at(7))) << "not recording";

    const auto s = recorder.stats();
    EXPECT_EQ(s.framesWritten, 6);
    EXPECT_EQ(s.framesEncoded, 3);
    EXPECT_EQ(s.framesRepeated, 3);
    EXPECT_EQ(s.repeatsNotReadBack, 1) << "slot 1";
    EXPECT_EQ(s.repeatsNotDrawn, 2) << "slots 2 and 5";
    EXPECT_EQ(s.repeatsDropped, 0);
    EXPECT_EQ(s.repeatsLost, 0);
    EXPECT_EQ(s.framesRepeated,
              s.repeatsNotDrawn + s.repeatsNotReadBack + s.repeatsDropped + s.repeatsLost);

    auto frames = decodePictures(result.path);
    ASSERT_EQ(frames.size(), std::size_t(6) * width * height * 3);
    const int expected[] = {3, 3, 3, 100, 200, 200};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(nearestIndex(centreColour(frames, width, height, i), 6), expected[i])
            << "frame " << i;
}

// A real-time input that asks first gets a place with the yes: its copy always finds room,
// also beyond the queue's pictures (copies on the GPU are bounded by the read-back's buffers).
// A place held for a copy that never came is given back when a later picture comes.
TEST(Mp4Recorder, AWantedFrameHoldsAPlaceUntilItsPictureComes) {
    TempFolder folder;
    const int width = 64, height = 48;
    auto settings = smallSettings(width, height);
    settings.waitWhenFull = false;
    settings.queueFrames = 1;
    Mp4Recorder recorder;
    ASSERT_TRUE(recorder.start(folder.path(), settings));
    auto at = [](double slot) { return slot / 30.0; };
    auto picture = flatPicture(width, height, indexColour(5));
    ASSERT_TRUE(recorder.wantsFrame(at(0)));
    ASSERT_TRUE(recorder.wantsFrame(at(1))) << "a copy on its way is not a picture waiting";
    recorder.commitFrame(picture.data(), width * 4, at(0));
    recorder.commitFrame(picture.data(), width * 4, at(1));
    EXPECT_EQ(recorder.stats().framesCommitted, 2) << "both held places took their pictures";
    EXPECT_EQ(recorder.stats().framesDropped, 0);
    // Until the worker has taken them, so the queue is empty again.
    for (int i = 0; i < 5000 && recorder.stats().framesWritten < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(recorder.wantsFrame(at(3))); // its copy will be lost
    recorder.commitFrame(picture.data(), width * 4, at(4));
    EXPECT_EQ(recorder.stats().framesCommitted, 3) << "slot 3's place was given back";
    auto result = finishAndWait(recorder, at(5));
    ASSERT_TRUE(result.ok) << result.error;
    const auto s = recorder.stats();
    EXPECT_EQ(s.framesWritten, 5);
    EXPECT_EQ(s.framesEncoded, 3);
    EXPECT_EQ(s.repeatsNotDrawn, 1) << "slot 2";
    EXPECT_EQ(s.repeatsNotReadBack, 1) << "slot 3";
    EXPECT_EQ(s.repeatsDropped, 0);
}

namespace {

// Frame `index`: its index colour, with a red band along the top (which way up it came).
std::vector<std::uint8_t> bandedPicture(int width, int height, int index) {
    auto pixels = flatPicture(width, height, indexColour(index));
    for (int y = 0; y < height / 8; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
            p[0] = 220, p[1] = 0, p[2] = 0;
        }
    return pixels;
}

// The same as YUV 4:2:0 planes.
std::vector<std::uint8_t> bandedPlanes(int width, int height, int index) {
    auto planes = flatPlanes(width, height, indexColour(index));
    const auto red = flatPlanes(width, height, Rgb{220, 0, 0});
    const std::size_t w = std::size_t(width), area = w * std::size_t(height);
    const std::size_t band = std::size_t(height / 8) & ~std::size_t(1);
    std::copy_n(red.begin(), w * band, planes.begin());
    for (std::size_t plane : {area, area + area / 4})
        std::copy_n(red.begin() + long(plane), w / 2 * band / 2, planes.begin() + long(plane));
    return planes;
}

struct PaceCase {
    int rung, width, height;
    bool yuv;
    int codedWidth, codedHeight, sizeSteps;
};

} // namespace

// The pace's rungs: the faster encoder from the first picture, then 2/3 and 1/2 of the asked
// size, never below 360 lines. The whole file has the smaller size (one sample description),
// every frame decodes, in order, the right way up, with the picture scaled into it.
TEST(Mp4Recorder, ThePaceStartsARecordingFasterThenSmallerForTheWholeFile) {
    const PaceCase cases[] = {
        {0, 1280, 720, false, 1280, 720, 0}, {1, 1280, 720, false, 1280, 720, 0},
        {2, 1280, 720, false, 852, 480, 1},  {3, 1280, 720, true, 640, 360, 2},
        {3, 720, 540, false, 480, 360, 1},   {3, 640, 360, false, 640, 360, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("rung " + std::to_string(c.rung) + ", " + std::to_string(c.width) + "x" +
                     std::to_string(c.height) + (c.yuv ? " planes" : " RGBA"));
        TempFolder folder;
        engine::LogCapture log;
        Mp4Recorder::Settings settings;
        settings.width = c.width;
        settings.height = c.height;
        settings.queueFrames = 40; // real time (the pace applies), but nothing dropped
        settings.pace = std::make_shared<Mp4Recorder::Pace>();
        settings.pace->setRung(c.rung);
        Mp4Recorder recorder;
        ASSERT_TRUE(recorder.start(folder.path(), settings));
        EXPECT_EQ(recorder.width(), c.codedWidth);
        EXPECT_EQ(recorder.height(), c.codedHeight);
        if (c.sizeSteps > 0) {
            EXPECT_TRUE(log.contains("Mp4Recorder: recording " + std::to_string(c.codedWidth) +
                                     "x" + std::to_string(c.codedHeight) + " (rung " +
                                     std::to_string(c.rung) + ": faster encoder, scaled from " +
                                     std::to_string(c.width) + "x" + std::to_string(c.height) +
                                     ") at 30 fps to " + recorder.path()));
        }
        const int frames = 20;
        for (int i = 0; i < frames; ++i) {
            if (c.yuv)
                recorder.commitYuv420(bandedPlanes(c.width, c.height, i).data(), i / 30.0);
            else
                recorder.commitFrame(bandedPicture(c.width, c.height, i).data(), c.width * 4,
                                     i / 30.0);
        }
        auto result = finishAndWait(recorder);
        ASSERT_TRUE(result.ok) << result.error;
        auto stats = recorder.stats();
        EXPECT_EQ(stats.rung, c.rung);
        EXPECT_EQ(stats.fasterFromStart, c.rung >= 1);
        EXPECT_EQ(stats.sizeSteps, c.sizeSteps);
        EXPECT_EQ(stats.framesEncoded, frames);
        EXPECT_EQ(stats.encoderSteps, 0);
        auto probed = probe(result.path);
        auto* video = stream(probed, "video");
        ASSERT_TRUE(video);
        EXPECT_EQ(video->value("width", 0), c.codedWidth);
        EXPECT_EQ(video->value("height", 0), c.codedHeight);
        EXPECT_NEAR(number((*video)["nb_read_frames"]), frames, 0.5);
        int status = -1;
        runTool(
            {"ffmpeg", "-nostdin", "-v", "error", "-xerror", "-i", result.path, "-f", "null", "-"},
            &status);
        EXPECT_EQ(status, 0) << "the decoder stopped on an error";
        auto decoded = decodePictures(result.path);
        const int w = c.codedWidth, h = c.codedHeight;
        ASSERT_EQ(decoded.size(), std::size_t(frames) * w * h * 3);
        for (int i = 0; i < frames; ++i) {
            EXPECT_EQ(nearestIndex(centreColour(decoded, w, h, i)), i) << "frame " << i;
            const std::uint8_t* top =
                decoded.data() + ((std::size_t(i) * h + std::size_t(h / 32)) * w + w / 2) * 3;
            EXPECT_TRUE(top[0] > 170 && top[1] < 60 && top[2] < 60)
                << "frame " << i << " top " << int(top[0]) << "," << int(top[1]) << ","
                << int(top[2]);
        }
    }
    // The faster encoder from the start has no faster one to step down to.
    TempFolder folder;
    engine::detail::Mp4Format format;
    format.width = 320;
    format.height = 240;
    format.fasterEncoder = true;
    engine::detail::Mp4Writer writer(folder / "fast.mp4", format);
    for (int i = 0; i < 40; ++i) {
        auto picture = flatPicture(320, 240, indexColour(i));
        writer.encodePicture(picture.data(), 320 * 4, i);
    }
    EXPECT_EQ(writer.stepDown(), engine::detail::Mp4Writer::Step::Impossible);
    writer.finish();
}

// What the pace learns: a real-time recording that dropped pictures moves the next one a rung
// down (to the last rung at most); one that kept up with the worker mostly idle moves it up; an
// off-line recording neither starts on the pace's rung nor moves it.
TEST(Mp4Recorder, ThePaceLearnsFromRecordingsThatDroppedOrKeptUp) {
    auto pace = std::make_shared<Mp4Recorder::Pace>();
    // Noise, committed back to back into a queue of one: pictures are dropped.
    auto dropping = [&](int expectedRung) {
        SCOPED_TRACE("dropping, on rung " + std::to_string(pace->rung()));
        TempFolder folder;
        const int width = 640, height = 360;
        std::uint32_t seed = 5;
        std::vector<std::vector<std::uint8_t>> pictures;
        for (int i = 0; i < 12; ++i)
            pictures.push_back(noisePicture(width, height, seed));
        Mp4Recorder::Settings settings;
        settings.width = width;
        settings.height = height;
        settings.queueFrames = 1;
        settings.pace = pace;
        Mp4Recorder recorder;
        ASSERT_TRUE(recorder.start(folder.path(), settings));
        for (int i = 0; i < 60; ++i)
            recorder.commitFrame(pictures[std::size_t(i % 12)].data(), width * 4, i / 30.0);
        auto result = finishAndWait(recorder);
        ASSERT_TRUE(result.ok) << result.error;
        ASSERT_GE(recorder.stats().framesDropped * 100, recorder.stats().framesWritten);
        EXPECT_EQ(pace->rung(), expectedRung);
    };
    dropping(1);
    dropping(2);
    dropping(3);
    dropping(3);

    // A few pictures, all written, then the worker idles until the finish.
    auto keepingUp = [&](bool offline) {
        TempFolder folder;
        auto settings = smallSettings(320, 240);
        settings.waitWhenFull = offline;
        settings.pace = pace;
        Mp4Recorder recorder;
        EXPECT_TRUE(recorder.start(folder.path(), settings));
        for (int i = 0; i < 3; ++i) {
            auto picture = flatPicture(320, 240, indexColour(i));
            recorder.commitFrame(picture.data(), 320 * 4, i / 30.0);
        }
        for (int i = 0; i < 20000 && recorder.stats().framesWritten < 3; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The worker's idle share is measured in real time: the gap is the finding here.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        auto result = finishAndWait(recorder);
        EXPECT_TRUE(result.ok) << result.error;
        return recorder.stats();
    };
    auto offline = keepingUp(true);
    EXPECT_EQ(offline.rung, 0) << "off-line recordings keep the full encoder";
    EXPECT_FALSE(offline.fasterFromStart);
    EXPECT_EQ(pace->rung(), 3);
    auto kept = keepingUp(false);
    EXPECT_EQ(kept.rung, 3);
    EXPECT_TRUE(kept.fasterFromStart);
    EXPECT_EQ(kept.sizeSteps, 0) << "320x240 is below the smallest size step";
    EXPECT_LT(kept.workerBusy, 0.3);
    EXPECT_EQ(pace->rung(), 2);
}
