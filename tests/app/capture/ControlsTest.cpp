// The capture-mode slider of the record panel (snap, easing, the mode's buttons and labels) and
// the second capture controller with its own start and stop buttons beside it.
#include "CaptureFixture.h"

#include "app/capture/RecordCapture.h"

using namespace capturetest;
using varnelar::RecordCapture;
using varnelar::SliderHandlerCapture;

namespace {

// The references are bound after the base constructor has loaded the scene, which is what makes
// the slider instance available here. They point into that scene and hold only as long as it does.
struct Slider : ArCapture {
    SliderHandlerCapture& slider = *SliderHandlerCapture::instance;
    engine::Scrollbar& bar = *slider._scrollBar;
    static constexpr const char* Mode = "ArUi/PanelRecord/CaptureMode";

    float alpha(const char* label) const {
        return object(std::string(Mode) + "/Labels/" + label).get<engine::Text>()->color().a;
    }
    // Checks the hints and the label opacity together, so a half-finished switch counts as neither
    // mode. Exact comparison works because 1 and 0.5 have exact float values.
    bool photoMode() const {
        return shown("ArUi/PanelRecord/Hint") && !shown("ArUi/PanelRecord/VideoHint") &&
               alpha("PhotoLabel") == 1 && alpha("VideoLabel") == 0.5f;
    }
    bool videoMode() const {
        return !shown("ArUi/PanelRecord/Hint") && shown("ArUi/PanelRecord/VideoHint") &&
               alpha("PhotoLabel") == 0.5f && alpha("VideoLabel") == 1;
    }
};

} // namespace

// Only values above 0.5 go to video: 0.51 does, 0.5 itself falls back to photos. The values
// alternate between the two ends, so each pass has to change the mode and cannot succeed on what
// the previous one left.
TEST_F(Slider, ADragSnapsToTheNearerEndHalfwayGoingToPhotos) {
    EXPECT_EQ(bar.value(), 0);
    EXPECT_EQ(&bar.sceneObject(), &object(std::string(Mode) + "/Slider"));
    for (auto [value, video] :
         {std::pair{0.51f, true}, {0.5f, false}, {0.9f, true}, {0.2f, false}}) {
        bar.setValue(value);
        slider.OnEndDrag();
        EXPECT_EQ(slider.valueScroll, video ? 1 : 0) << value;
        EXPECT_TRUE(video ? videoMode() : photoMode()) << value;
    }
    // A real drag on the drawn slider, across to its right end.
    const auto r = object(std::string(Mode) + "/Slider").get<engine::UiRect>()->screenRect();
    // Starts a quarter of the way along. Both moves are measured from this point, so the pointer
    // visits 0.25, 0.55 and 0.95 of the width and lets go inside the slider.
    const engine::vec2 from{r.x + r.width * 0.25f, r.y + r.height / 2};
    script->press(from)
        .nextFrame()
        .move(from + engine::vec2{r.width * 0.3f, 0})
        .nextFrame()
        .move(from + engine::vec2{r.width * 0.7f, 0});
    script->nextFrame().release();
    // One step each for the press, the two moves and the release.
    rt->step(4);
    EXPECT_EQ(slider.valueScroll, 1);
    EXPECT_TRUE(videoMode());
}

// Setting valueScroll directly gives the easing a target without going through a drag.
TEST_F(Slider, EasesOnlyWithoutAFingerAndCoversMostOfTheWayInASecond) {
    slider.valueScroll = 1;
    // A finger elsewhere on the screen holds the slider where it is.
    script->press({5, 5});
    rt->step(10);
    EXPECT_EQ(bar.value(), 0);
    script->release();
    rt->step(); // the release frame: the finger is still counted
    const float start = bar.value();
    rt->step(60);
    // The share is taken of the distance left at the start, so movement before the measured 60
    // frames does not distort it.
    const float covered = (bar.value() - start) / (1 - start);
    // Each frame covers 2/60 of what remains, leaving 58/60 of it. After 60 frames about 0.13 of
    // the distance is left, hence about 0.87 covered, and the bar still has not reached 1.
    EXPECT_NEAR(covered, 1 - std::pow(1 - 2.0f / 60, 60), 0.01); // about 87 %
    EXPECT_LT(bar.value(), 1);

    // A button sets the target: truncated for the mode, exact for the easing.
    slider.ChangeScrollValue(0.7f);
    // 0.7 truncates to 0, which selects photos although the bar is heading for 0.7.
    EXPECT_TRUE(photoMode());
    rt->step(100);
    // The bar comes down from about 0.87. After 100 frames some 3 % of that 0.17 gap remains,
    // about 0.006, which fits the tolerance.
    EXPECT_NEAR(bar.value(), 0.7f, 0.01);
}

namespace {

// The second controller on the AR screen, with start and stop buttons given to the slider.
struct SecondController : Slider {
    RecordCapture* capture = nullptr;
    engine::SceneObject* start = nullptr;
    engine::SceneObject* stop = nullptr;
    engine::Text* label = nullptr;
    engine::SceneObject* notice = nullptr;

    SecondController() {
        auto& screen = object("ArUi");
        start = &engine::SceneObject::create("StartRecord", screen.transform());
        stop = &engine::SceneObject::create("StopRecord", screen.transform());
        stop->setActive(false);
        notice = &engine::SceneObject::create("Notice", screen.transform());
        label = &engine::SceneObject::create("Label", notice->transform()).add<engine::Text>();
        notice->setActive(false);
        // The buttons belong to the slider while the notice and label belong to the capture, yet
        // starting and stopping the capture is what swaps the buttons. Both sides are wired before
        // a test can start a recording.
        slider.startRecord = start;
        slider.stopRecord = stop;
        capture = &screen.add<RecordCapture>();
        capture->notifPanel = notice;
        capture->playButtonLabel = label;
        capture->cameraRecorder = engine::Camera::tagged("MainCamera");
    }
};

} // namespace

// Follows a video and then a photo through the same controller: the buttons answer StopRecording
// in the same call, while the notice comes frames later, when the save has been answered.
TEST_F(SecondController, StopSwapsTheButtonsBackAtOnceAndTheVideoIsSaved) {
    capture->StartRecording();
    EXPECT_FALSE(start->activeFlag());
    EXPECT_TRUE(stop->activeFlag());
    rt->step(20);
    capture->StopRecording();
    EXPECT_TRUE(start->activeFlag()) << "before the file is written";
    EXPECT_FALSE(stop->activeFlag());
    EXPECT_EQ(capture->video.recorder()->state(), engine::Mp4Recorder::State::Finishing);
    ASSERT_TRUE(stepUntil([&] { return notice->activeFlag(); }));
    EXPECT_EQ(label->text(), "Success saved");
    EXPECT_EQ(count("record"), 1);
    EXPECT_EQ(photos().size(), 1u);
    // 181 frames of 1/60 s are just over three seconds, by which time the notice has hidden
    // itself. It has to be off here, or the next wait would end at once on the old notice.
    rt->step(181);
    EXPECT_FALSE(notice->activeFlag());

    capture->Capture();
    ASSERT_TRUE(stepUntil([&] { return notice->activeFlag(); }));
    EXPECT_EQ(label->text(), "Success saved");
    EXPECT_EQ(count("image"), 1);
    // The division binds first, so the suffix is appended as plain text to the data folder and the
    // trailing slash is part of the expected value.
    EXPECT_EQ(capture->FilePath, tmp / "data" + "/VarnelAR/");
    EXPECT_TRUE(std::filesystem::is_directory(capture->FilePath));
    // photos() lists every regular file in the gallery folder, so this is the video plus the
    // photo.
    EXPECT_EQ(photos().size(), 2u);
}

// The second controller shares the first's recording: one that fails on its own is noticed,
// the buttons come back, the notice says so, and the next recording works.
TEST_F(SecondController, ARecordingThatFailsOnItsOwnIsReportedAndTheNextOneWorks) {
    capture->StartRecording();
    ASSERT_TRUE(capture->video.running());
    {
        // The limit covers the whole process, so it lives in its own block and is lifted before
        // the second recording needs to write.
        FileSizeLimit full(4096);
        ASSERT_TRUE(stepUntil([&] {
            return capture->video.recorder()->state() == engine::Mp4Recorder::State::Idle;
        }));
        // The recorder turns idle first; this frame lets the controller notice it and put back the
        // buttons and show the notice.
        rt->step();
    }
    EXPECT_FALSE(capture->video.inputsRunning());
    EXPECT_TRUE(start->activeFlag());
    EXPECT_FALSE(stop->activeFlag());
    EXPECT_TRUE(notice->activeFlag());
    EXPECT_EQ(label->text(), "Failed saved");
    // Lets the failure notice expire, so that the wait below can only be ended by the second
    // recording.
    rt->step(181);

    capture->StartRecording();
    ASSERT_TRUE(capture->video.running());
    rt->step(20);
    capture->StopRecording();
    ASSERT_TRUE(stepUntil([&] { return notice->activeFlag(); }));
    EXPECT_EQ(label->text(), "Success saved");
}

// Three refusals in a row on one controller: no permission, a gallery that cannot save, and a
// start during a running recording.
TEST_F(SecondController, RefusedStartsAndFailedSaves) {
    engine::Permissions::setPolicy(engine::PermissionPolicy::Denied);
    capture->StartRecording();
    EXPECT_TRUE(start->activeFlag()) << "the buttons keep their state";
    EXPECT_FALSE(stop->activeFlag());
    // A refused start does not even create a recorder.
    EXPECT_FALSE(capture->video.recorder());

    // A gallery that cannot save: the notice says so.
    engine::Permissions::setPolicy(engine::PermissionPolicy::Granted);
    { std::ofstream(tmp / "no-gallery") << "a file"; }
    // The path names a regular file, so no folder can be made below it.
    varnelar::captureGallery().setFolder(tmp / "no-gallery");
    capture->Capture();
    ASSERT_TRUE(stepUntil([&] { return notice->activeFlag(); }));
    EXPECT_EQ(label->text(), "Failed saved");

    // A start while recording keeps the running recording.
    capture->StartRecording();
    // Kept for comparison: a restart would show up as a different recorder.
    auto first = capture->video.recorder();
    capture->StartRecording();
    EXPECT_EQ(capture->video.recorder(), first);
    EXPECT_TRUE(log.contains("RecordCapture: already recording; start ignored"));
    rt->step(5);
    // The photo's failure notice may still be up after so few frames. Switching it off makes the
    // wait below depend on the video, whose save fails as well because the gallery is still the
    // unusable one.
    notice->setActive(false);
    capture->StopRecording();
    ASSERT_TRUE(stepUntil([&] { return notice->activeFlag(); })) << "the save was answered";
    EXPECT_EQ(label->text(), "Failed saved");
}

namespace {
// Three times the default size in each direction with the same 9:16 shape.
struct PhoneScreen : ArCapture {
    PhoneScreen() : ArCapture(540, 960) {}
    engine::Rect rect(std::string_view path) const {
        return object(path).get<engine::UiRect>()->screenRect();
    }
    // The comparisons are strict, so rectangles that merely share an edge do not overlap: one
    // spanning 0 to 10 and one starting at 10 are apart.
    static bool overlap(engine::Rect a, engine::Rect b) {
        return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
               b.y < a.y + a.height;
    }
    // VARNELAR_SHOTS=folder keeps what the screen looks like, for the docs.
    void keep(const std::string& name) const {
        const char* folder = std::getenv("VARNELAR_SHOTS");
        // Without the variable nothing is read back or written.
        if (!folder) return;
        engine::Texture shot(render->width(), render->height(), engine::PixelFormat::RGB24, false);
        shot.readPixels({0, 0, render->width(), render->height()}, 0, 0);
        const auto png = shot.encodeToPNG();
        std::ofstream(std::string(folder) + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    }
};
} // namespace

TEST_F(PhoneScreen, TheRecordControlsStayClearOfEachOtherOnAPortraitScreen) {
    auto& m = *varnelar::UIManager::instance;
    m.SP_Features->setActive(true); // the feature row of a found product, above the panel
    rt->step();
    keep("record-panel-photo.png");
    const char* panel[] = {"ArUi/PanelRecord/RecordButton", "ArUi/PanelRecord/CaptureMode",
                           "ArUi/PanelRecord/Hint", "ArUi/SP_Features"};
    // Starting j after i tests each pair once, six for the four controls, and never a control
    // against itself.
    for (std::size_t i = 0; i < std::size(panel); ++i)
        for (std::size_t j = i + 1; j < std::size(panel); ++j)
            EXPECT_FALSE(overlap(rect(panel[i]), rect(panel[j]))) << panel[i] << " " << panel[j];

    ui->StartRecording();
    SliderHandlerCapture::instance->ChangeScrollValue(1);
    // Puts the bar at the target straight away, so the picture does not depend on how far the
    // easing has come.
    SliderHandlerCapture::instance->_scrollBar->setValue(1);
    rt->step(65);
    keep("record-panel-recording.png");
    for (const char* top : {"ArUi/ButtonSetting", "ArUi/ButtonHelp", "ArUi/NotifPanel"})
        EXPECT_FALSE(overlap(rect("ArUi/RecordingIndicator"), rect(top))) << top;
    // The timer is drawn: light text on the indicator's dark glass.
    const auto t = rect("ArUi/RecordingIndicator/TextTimer");
    std::vector<std::uint8_t> px;
    ASSERT_TRUE(render->readPixels({int(t.x), int(t.y), int(t.width), int(t.height)}, px));
    int light = 0;
    // Four bytes per pixel; a pixel adds one when red, green and blue are all above 200, so
    // coloured text or the dark background does not count.
    for (std::size_t i = 0; i < px.size(); i += 4)
        light += px[i] > 200 && px[i + 1] > 200 && px[i + 2] > 200;
    EXPECT_GT(light, 50) << "the timer text " << text("ArUi/RecordingIndicator/TextTimer");
    ui->StopRecording();
    ASSERT_TRUE(stepUntil([&] { return shown("ArUi/NotifPanel"); }));
    rt->step();
    keep("record-panel-saved.png");
}

// No frame passes between the two starts, so a file name built from the time alone would be the
// same for both and one video would overwrite the other.
TEST_F(SecondController, BothControllersStartingInOneFrameWriteTwoFiles) {
    ui->StartRecording();
    capture->StartRecording();
    ASSERT_TRUE(ui->recording());
    ASSERT_TRUE(capture->video.recorder() && capture->video.recorder()->isRecording());
    EXPECT_NE(ui->video.recorder()->path(), capture->video.recorder()->path());
    rt->step(10);
    ui->StopRecording();
    capture->StopRecording();
    // Both notices must be up at the same moment, since each hides itself again after a while.
    ASSERT_TRUE(stepUntil([&] { return shown("ArUi/NotifPanel") && notice->activeFlag(); }));
    EXPECT_EQ(text("ArUi/NotifPanel/Label"), "Video is saved!");
    EXPECT_EQ(label->text(), "Success saved");
    EXPECT_EQ(photos().size(), 2u) << "both videos saved";
}
