// The capture controller of the AR screen driven through its record button on the drawn
// screen: photos land in the gallery with the pixels of the screen, a hold records a video until
// release, the notice and the timer, the permission paths, and a controller that goes back to idle
// after a recording that could not be written.
#include "CaptureFixture.h"

#include "app/capture/RecordButton.h"

#include <stb_image.h>

#include <cmath>
#include <fstream>
#include <set>

using namespace capturetest;
using varnelar::RecordUI;

namespace {

// What the screen held in the frame read last; rows bottom to top, RGBA.
struct ScreenCopy {
    std::vector<std::uint8_t> rgba;
    int frame = 0;
};

struct Photo {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb; // top row first
};

Photo readPng(const std::string& path) {
    Photo p;
    int n = 0;
    unsigned char* data = stbi_load(path.c_str(), &p.width, &p.height, &n, 3);
    if (!data) return p;
    p.rgb.assign(data, data + static_cast<std::size_t>(p.width) * p.height * 3);
    stbi_image_free(data);
    return p;
}

} // namespace

TEST_F(ArCapture, ATapSavesAPhotoOfTheWholeScreenAsItWasDrawn) {
    ScreenCopy copy;
    rt->addHook(engine::Stage::ReadBack, [&] {
        copy.frame = engine::Time::frameNumber();
        render->readPixels({0, 0, render->width(), render->height()}, copy.rgba);
    });
    auto before = ui->screenTexture;
    script->press(centre(Shutter)).nextFrame(30).release(); // half a second
    ScreenCopy shot;
    for (int i = 0; i < 60 && ui->screenTexture == before; ++i) {
        rt->step();
        shot = copy; // the photo is read at the end of the frame this copy comes from
    }
    ASSERT_NE(ui->screenTexture, before);
    EXPECT_EQ(count("capture"), 1);
    EXPECT_EQ(count("record"), 0);
    ASSERT_TRUE(stepUntil([&] { return shown("ArUi/NotifPanel"); }));
    EXPECT_EQ(text("ArUi/NotifPanel/Label"), "Photo is saved!");

    const auto saved = photos();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].substr(saved[0].rfind('/') + 1, 6), "photo_");
    const Photo p = readPng(saved[0]);
    ASSERT_EQ(p.width, 180);
    ASSERT_EQ(p.height, 320);
    int wrong = 0;
    std::set<int> colours;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const std::uint8_t* s = &shot.rgba[((p.height - 1 - y) * p.width + x) * 4];
            const std::uint8_t* d = &p.rgb[(y * p.width + x) * 3];
            wrong += s[0] != d[0] || s[1] != d[1] || s[2] != d[2];
            colours.insert(d[0] << 16 | d[1] << 8 | d[2]);
        }
    EXPECT_EQ(wrong, 0) << "the photo is the finished frame, UI included, top row first";
    EXPECT_GT(colours.size(), 20u) << "a drawn scene, not a flat picture";
    EXPECT_EQ(ui->screenTexture->format(), engine::PixelFormat::RGB24);
    EXPECT_GT(ui->screenTexture->mipLevels(), 1);
    EXPECT_EQ(ui->FilePath, tmp / "data" + "/Varnel AR+/");
    EXPECT_TRUE(std::filesystem::is_directory(ui->FilePath));
    EXPECT_TRUE(ui->FilePath.find("/Varnel AR+/") != std::string::npos);
}

TEST_F(ArCapture, AHoldRecordsUntilReleaseAndTheNoticeShowsForThreeSeconds) {
    script->press(centre(Shutter));
    rt->step(60);
    EXPECT_FALSE(ui->recording()) << "1 second of frame time is not subtracted yet";
    // The 60th subtraction of 1/60 leaves a float rounding error either side of zero: the hold
    // counts in the next frame or the one after.
    rt->step(2);
    ASSERT_TRUE(ui->recording());
    EXPECT_TRUE(shown("ArUi/RecordingIndicator"));
    rt->step(29);
    EXPECT_EQ(text("ArUi/RecordingIndicator/TextTimer"), "00:00");
    rt->step(35);
    EXPECT_EQ(text("ArUi/RecordingIndicator/TextTimer"), "00:01");

    script->release();
    rt->step();
    EXPECT_EQ(count("record"), 1);
    EXPECT_EQ(count("capture"), 0) << "a hold takes no photo";
    EXPECT_TRUE(ui->finishing());
    EXPECT_TRUE(ui->recording()) << "until the file is written";
    ui->StopRecording(); // a second stop while the first finishes
    EXPECT_TRUE(log.contains("RecordUI: the video is still being finished; stop ignored"));

    ASSERT_TRUE(stepUntil([&] { return !ui->recording(); }));
    EXPECT_FALSE(shown("ArUi/RecordingIndicator"));
    EXPECT_EQ(text("ArUi/RecordingIndicator/TextTimer"), "");
    EXPECT_EQ(ui->time(), 0);
    EXPECT_EQ(ui->FilePath.substr(0, (tmp / "data/recording_").size()), tmp / "data/recording_");
    ASSERT_TRUE(stepUntil([&] { return shown("ArUi/NotifPanel"); }));
    EXPECT_EQ(text("ArUi/NotifPanel/Label"), "Video is saved!");
    auto gallery = photos();
    ASSERT_EQ(gallery.size(), 1u);
    EXPECT_EQ(gallery[0].substr(gallery[0].size() - 4), ".mp4");
    rt->step(179);
    EXPECT_TRUE(shown("ArUi/NotifPanel")) << "shown for 3 seconds";
    rt->step(2);
    EXPECT_FALSE(shown("ArUi/NotifPanel"));

    // The next recording's timer starts from zero again.
    script->press(centre(Shutter));
    rt->step(62 + 29);
    ASSERT_TRUE(ui->recording());
    EXPECT_EQ(text("ArUi/RecordingIndicator/TextTimer"), "00:00");
    script->release();
    ASSERT_TRUE(stepUntil([&] { return shown("ArUi/NotifPanel"); }));
}

TEST_F(ArCapture, TheButtonStopsARecordingStartedElsewhereAndNeverStartsASecond) {
    ui->StartRecording();
    ASSERT_TRUE(ui->recording());
    auto first = ui->video.recorder();
    // A hold while recording: no second start; its release stops the running one.
    holdShutter(90);
    EXPECT_EQ(ui->video.recorder(), first);
    EXPECT_EQ(count("record"), 1);
    EXPECT_EQ(count("capture"), 0);
    ASSERT_TRUE(stepUntil([&] { return !ui->recording(); }));
    ASSERT_TRUE(stepUntil([&] { return shown("ArUi/NotifPanel"); }));
    object("ArUi/NotifPanel").setActive(false); // to see the next notice come

    // A short press while recording stops it and takes a photo as well.
    ui->StartRecording();
    holdShutter(20);
    EXPECT_EQ(count("record"), 2);
    EXPECT_EQ(count("capture"), 1);
    ASSERT_TRUE(stepUntil([&] {
        return shown("ArUi/NotifPanel") && text("ArUi/NotifPanel/Label") == "Video is saved!";
    }));
    EXPECT_FALSE(ui->recording());
    EXPECT_TRUE(stepUntil([&] { return photos().size() == 3; })) << "two videos and a photo";
    EXPECT_TRUE(std::filesystem::exists(tmp / "gallery/VarnelAR/" +
                                        ui->FilePath.substr(ui->FilePath.rfind('/') + 1)));
}

TEST_F(ArCapture, DeniedPermissionRecordsNothingAndFailsTheSave) {
    engine::Permissions::setPolicy(engine::PermissionPolicy::Denied);
    holdShutter(90);
    EXPECT_FALSE(ui->recording());
    EXPECT_EQ(count("record"), 0) << "a refused hold does nothing on release";
    EXPECT_EQ(count("capture"), 0);
    EXPECT_FALSE(shown("ArUi/RecordingIndicator"));
    EXPECT_GE(engine::Permissions::requestCount(varnelar::StoragePermission), 1);
    rt->step(10);
    EXPECT_FALSE(shown("ArUi/NotifPanel"));

    // A photo is read from the screen but not saved.
    holdShutter(10);
    ASSERT_TRUE(stepUntil([&] { return shown("ArUi/NotifPanel"); }, 200));
    EXPECT_EQ(text("ArUi/NotifPanel/Label"), "Failed to save!");
    EXPECT_TRUE(ui->screenTexture);
    EXPECT_TRUE(photos().empty());
}

TEST_F(ArCapture, AskedPermissionIsGrantedForTheNextHold) {
    engine::Permissions::setPolicy(engine::PermissionPolicy::Ask);
    holdShutter(90);
    EXPECT_FALSE(ui->recording()) << "the first hold only asks";
    EXPECT_EQ(engine::Permissions::requestCount(varnelar::StoragePermission), 1);
    script->press(centre(Shutter));
    rt->step(62);
    EXPECT_TRUE(ui->recording());
    script->release();
    ASSERT_TRUE(stepUntil([&] { return shown("ArUi/NotifPanel"); }));
    EXPECT_EQ(text("ArUi/NotifPanel/Label"), "Video is saved!");
}

TEST(RecordTimer, MinutesAndSecondsWithoutHours) {
    using std::chrono::milliseconds;
    const std::pair<double, const char*> cases[] = {
        {0, "00:00"},      {0.999, "00:00"}, {65.4, "01:05"},
        {3599.9, "59:59"}, {3600, "00:00"},  {3725, "02:05"},
    };
    for (auto [seconds, text] : cases)
        EXPECT_EQ(RecordUI::timerText(milliseconds(std::llround(seconds * 1000))), text)
            << seconds << " s";
}

TEST_F(ArCapture, AFailedRecordingLeavesTheControllerIdleForTheNext) {
    // The recordings' folder cannot be made: the start is refused, nothing stays on.
    { std::ofstream(tmp / "blocked") << "a file"; }
    folders.persistentDataFolder(tmp / "blocked");
    ui->StartRecording();
    EXPECT_FALSE(ui->recording());
    EXPECT_FALSE(shown("ArUi/RecordingIndicator"));

    // The folder goes away while recording: finishing fails, the controller is idle again.
    folders.persistentDataFolder(tmp / "data");
    ui->StartRecording();
    ASSERT_TRUE(ui->recording());
    rt->step(20);
    std::filesystem::remove_all(tmp / "data");
    ui->StopRecording();
    ASSERT_TRUE(stepUntil([&] { return !ui->recording(); }));
    EXPECT_FALSE(shown("ArUi/RecordingIndicator"));
    EXPECT_EQ(text("ArUi/RecordingIndicator/TextTimer"), "");
    bool reported = false;
    for (auto& w : log.warnings())
        reported |= w.rfind("RecordUI: the video was not written: ", 0) == 0;
    EXPECT_TRUE(reported);
    rt->step(5);
    EXPECT_FALSE(shown("ArUi/NotifPanel")) << "no notice after a platform error";

    ui->StartRecording();
    ASSERT_TRUE(ui->recording());
    rt->step(10);
    ui->StopRecording();
    ASSERT_TRUE(stepUntil([&] { return shown("ArUi/NotifPanel"); }));
    EXPECT_EQ(text("ArUi/NotifPanel/Label"), "Video is saved!");
}

// A recording that fails on its own (the disk fills up): the inputs stop, the user is told,
// and the next recording gets a recorder, clock and inputs of its own.
TEST_F(ArCapture, ARecordingThatFailsOnItsOwnIsReportedAndTheNextOneWorks) {
    ui->StartRecording();
    ASSERT_TRUE(ui->recording());
    {
        FileSizeLimit full(4096); // the first fragment does not fit
        ASSERT_TRUE(stepUntil(
            [&] { return ui->video.recorder()->state() == engine::Mp4Recorder::State::Idle; }));
        rt->step();
    }
    EXPECT_FALSE(ui->video.inputsRunning());
    EXPECT_FALSE(ui->recording());
    EXPECT_FALSE(shown("ArUi/RecordingIndicator"));
    EXPECT_TRUE(shown("ArUi/NotifPanel"));
    EXPECT_EQ(text("ArUi/NotifPanel/Label"), "Failed to save!");
    bool reported = false;
    for (auto& w : log.warnings())
        reported |= w.rfind("RecordUI: the recording failed: recording failed: ", 0) == 0;
    EXPECT_TRUE(reported);
    rt->step(181);
    EXPECT_FALSE(shown("ArUi/NotifPanel"));

    // A stop of the failed recording changes nothing more.
    ui->StopRecording();
    rt->step();
    EXPECT_FALSE(shown("ArUi/NotifPanel"));

    auto failed = ui->video.recorder();
    ui->StartRecording();
    ASSERT_TRUE(ui->recording());
    EXPECT_NE(ui->video.recorder(), failed);
    rt->step(20);
    ui->StopRecording();
    ASSERT_TRUE(stepUntil([&] { return shown("ArUi/NotifPanel"); }));
    EXPECT_EQ(text("ArUi/NotifPanel/Label"), "Video is saved!");
}
