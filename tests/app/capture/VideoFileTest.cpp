// A 3-second video of the AR scene, held on the record button, checked as a player sees it:
// H.264 and AAC at the screen's size rounded down to even, 30 fps, 90 frames, the camera's view
// without the UI, and the effect played in the middle heard where it played.
#include "CaptureFixture.h"

#include "engine/media/MediaTools.h"

using namespace capturetest;

namespace {
struct OddScreen : ArCapture {
    OddScreen() : ArCapture(271, 481) {}
};
} // namespace

TEST_F(OddScreen, AHeldRecordingIsAPlayableThreeSecondVideoWithItsSound) {
    script->press(centre(Shutter));
    ASSERT_TRUE(stepUntil([&] { return ui->recording(); }, 70));
    EXPECT_TRUE(
        log.contains("Mp4Recorder: 271x481 is odd; recording 270x480 (H.264 needs even sizes)"));
    rt->step(60); // 1 s, then the food-drop effect for 0.4 s
    varnelar::AudioFx::audioFx->playSoundFx(2);
    rt->step(120 - 1);
    script->release();
    rt->step(); // the release: 180 frames of 1/60 s were recorded
    ASSERT_TRUE(stepUntil([&] { return shown("ArUi/NotifPanel"); }));
    ASSERT_EQ(text("ArUi/NotifPanel/Label"), "Video is saved!");

    const std::string path = ui->FilePath;
    const auto probed = mediatest::probe(path);
    const auto* video = mediatest::stream(probed, "video");
    const auto* audio = mediatest::stream(probed, "audio");
    ASSERT_TRUE(video && audio) << probed.dump();
    EXPECT_EQ((*video)["codec_name"], "h264");
    EXPECT_EQ((*video)["pix_fmt"], "yuv420p");
    EXPECT_EQ((*video)["width"], 270);
    EXPECT_EQ((*video)["height"], 480);
    EXPECT_EQ((*video)["r_frame_rate"], "30/1");
    EXPECT_NEAR(mediatest::number((*video)["nb_read_frames"]), 90, 1);
    EXPECT_NEAR(mediatest::number(probed["format"]["duration"]), 3.0, 1.0 / 30);
    EXPECT_EQ((*audio)["codec_name"], "aac");
    EXPECT_EQ(mediatest::number((*audio)["sample_rate"]), 48000);
    EXPECT_EQ((*audio)["channels"], 2);

    // The clip began 1 s in and lasted 0.4 s.
    const auto sound = mediatest::decodeSound(path);
    ASSERT_GT(sound.size(), 2u * 48000 * 2);
    auto power = [&](double from, double to) {
        return mediatest::tonePower(sound, std::size_t(from * 48000),
                                    std::size_t((to - from) * 48000), 2, 0, ClipHz[2], 48000);
    };
    const double during = power(1.06, 1.34), before = power(0.2, 0.9), after = power(1.5, 2.8);
    EXPECT_GT(during, 0.01) << "the effect is heard";
    EXPECT_LT(before, during / 100) << "not before it played";
    EXPECT_LT(after, during / 100) << "nor after it ended";

    // The camera's view: the shutter drawn by the UI over the screen's centre bottom is not in it.
    const auto frames = mediatest::decodePictures(path);
    ASSERT_EQ(frames.size() % (270 * 480 * 3), 0u);
    const int count = int(frames.size() / (270 * 480 * 3));
    ASSERT_GE(count, 89);
    const auto shutter = centre(Shutter); // screen pixels from the lower left
    const std::size_t at = (std::size_t(480 - 1 - int(shutter.y)) * 270 + int(shutter.x)) * 3 +
                           std::size_t(45) * 270 * 480 * 3;
    EXPECT_LT(frames[at] + frames[at + 1] + frames[at + 2], 3 * 120)
        << "a dark camera picture, not the white shutter";
}
