// The AR scene as a person meets it, on the synthetic printed page with the sample markers: the
// tracker finds "varnelar_tidegrid", its content stands on the page where the camera picture
// shows it, the theme music starts and the feature buttons come up; when the page leaves the
// view all of that goes again.

#include "app/ar/ARCamObject.h"
#include "app/ar/ArFeed.h"
#include "app/ar/MarqenImageTrackableEventHandler.h"
#include "app/ar/PublicManager.h"
#include "app/foundation/MainPath.h"
#include "app/ui/AudioFx.h"
#include "app/ui/SetUIManager.h"
#include "app/ui/UIManager.h"
#include "engine/audio/Audio.h"
#include "engine/audio/AudioProbe.h"
#include "engine/bundles/Bundle.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/platform/ApplicationOverride.h"
#include "engine/render/Camera.h"
#include "engine/render/RenderSystem.h"
#include "engine/storage/FileSystem.h"
#include "engine/storage/Preferences.h"
#include "engine/storage/TempFolder.h"
#include "engine/tracking/ImageTarget.h"
#include "engine/tracking/ImageTracker.h"
#include "engine/tracking/SyntheticPage.h"
#include "engine/ui/Button.h"
#include "scenes/ArScene.h"
#include "scenes/Scenes.h"
#include "scenes/Sounds.h"
#include "tests/app/ar/SyncedSample.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace varnelar;
using engine::SceneObject;

namespace {

constexpr const char* Full = "varnelar_tidegrid";

bool inside(glm::vec2 p, const std::array<glm::vec2, 4>& quad) {
    for (int i = 0; i < 4; ++i) {
        const glm::vec2 a = quad[i], b = quad[(i + 1) % 4];
        if ((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x) < 0) return false;
    }
    return true;
}

} // namespace

TEST(ArFoundScene, TheTideGridPageIsFoundItsContentStandsOnItAndLosingItUndoesAll) {
    TempFolder tmp;
    engine::ApplicationOverride folders;
    folders.persistentDataFolder(tmp / "data").applicationDataFolder(tmp / "app");
    folders.platform(engine::Platform::Android);
    engine::Preferences::reopen();
    // The synced content: the sample markers and their bundles, authored to stand on a page.
    artest::placeSyncedSample(tmp.path());
    arFeedSettings() = ArFeedSettings{}; // the synthetic page
    arFeedSettings().syntheticFrames = 300;

    auto rt = std::make_unique<engine::Runtime>(std::make_unique<engine::ManualClock>(1.0 / 30));
    auto render = std::make_unique<engine::RenderSystem>(engine::RenderSettings{
        .backend = engine::RenderBackend::Headless, .width = 540, .height = 960});
    render->attach(*rt);
    auto reader = engine::Audio::useDevice(engine::AudioDevice::openLoopback())
                      .addReader(engine::AudioDevice::Rate);
    scenes::registerAll(rt->scenes(), Deployment{});
    rt->scenes().loadSceneNow(scenes::ArName);
    rt->step();
    auto* camObject = rt->scenes().find(scenes::ar::Camera);
    ASSERT_TRUE(camObject);
    auto* tracker = camObject->get<engine::tracking::ImageTracker>();
    auto* camera = camObject->get<engine::Camera>();
    ASSERT_TRUE(tracker && camera);
    // The scene's theme, heard on the loopback device.
    AudioFx::audioFx->clipFx[scenes::ReefTheme] = audiotest::tone("theme", 480, 3);
    auto& ui = *UIManager::instance;

    auto* page = [&]() -> SceneObject* {
        for (auto& o : rt->scenes().activeScene().roots())
            if (o->name() == Full) return o.get();
        return nullptr;
    }();
    ASSERT_TRUE(page);
    auto& target = *page->get<engine::tracking::ImageTarget>();
    auto& handler = *page->get<MarqenImageTrackableEventHandler>();
    auto step = [&] {
        rt->step();
        tracker->finishWork(); // the same frames give the same finds
    };
    auto* feed = dynamic_cast<engine::tracking::SyntheticPageFeed*>(tracker->feed());
    ASSERT_TRUE(feed);

    // Until the page is found: content loading, then the screen waits for a marker.
    int frames = 0;
    while (!target.tracked() && feed->live() && frames++ < 400)
        step();
    ASSERT_TRUE(target.tracked()) << "never found";
    EXPECT_FALSE(ui.BlankScreen->activeFlag()) << "content was loaded first";
    step(); // the pose of a tracked frame
    SceneObject* content = handler.MyObject.get();
    ASSERT_TRUE(content);
    EXPECT_TRUE(content->isActiveInTree());
    EXPECT_TRUE(AudioFx::audioFx->ThemeSource()->isPlaying());
    EXPECT_TRUE(ui.SP_Features->isActiveInTree());
    EXPECT_TRUE(ui.MarineLib->activeFlag() && ui.VRMode->activeFlag() &&
                ui.OceanZone->activeFlag());
    EXPECT_FALSE(ui.GamePointer->activeFlag());
    EXPECT_FALSE(ui.IsMarkerObject->isActiveInTree()) << "the hint to aim goes with the pointer";
    EXPECT_EQ(ui.currentScannedMarker, Full);
    EXPECT_EQ(ARCamObject::instance->ContentName, Full);

    // Standing: the model's up is the page's normal, towards the camera.
    auto* model = content->transform().find(std::string(Full) + "/" + Full + "_model");
    ASSERT_TRUE(model);
    EXPECT_GT(glm::dot(model->up(), page->transform().up()), 0.999f);
    EXPECT_LT(page->transform().up().z, -0.5f) << "the page faces the camera";
    // Where the camera picture shows the page: the content's foot, projected by the AR camera,
    // lands inside the page's true corners (the picture covers the screen: 720x1280 on 540x960).
    const int shown = tracker->latestFrame().number;
    const auto truth = feed->truth(shown - 1);
    auto pageTruth =
        std::find_if(truth.begin(), truth.end(), [](auto& t) { return t.name == Full; });
    ASSERT_NE(pageTruth, truth.end());
    glm::vec2 centre(0);
    for (auto c : pageTruth->corners)
        centre += c / 4.0f;
    const engine::vec3 s = camera->worldToScreenPoint(content->transform().position());
    const float k = 1280.0f / 960.0f;
    const glm::vec2 inFrame{s.x * k, (960 - s.y) * k};
    EXPECT_TRUE(inside(inFrame, pageTruth->corners)) << inFrame.x << "," << inFrame.y;
    EXPECT_LT(glm::length(inFrame - centre), 6.0f) << "the page's centre";

    // The camera pans off the page.
    while (target.tracked() && frames++ < 400)
        step();
    ASSERT_FALSE(target.tracked()) << "never lost";
    EXPECT_FALSE(content->activeFlag());
    EXPECT_FALSE(ui.SP_Features->activeFlag());
    EXPECT_FALSE(AudioFx::audioFx->ThemeSource()->isPlaying());
    EXPECT_EQ(ui.currentScannedMarker, "");
    // The pointer comes back once no page at all is tracked (a neighbour may still be in view).
    EXPECT_EQ(ui.GamePointer->activeFlag(), !anyPageTracked());
    while (anyPageTracked() && frames++ < 600)
        step();
    ASSERT_FALSE(anyPageTracked()) << "the table never left the view";
    EXPECT_TRUE(ui.GamePointer->activeFlag());

    artest::endArRun(rt, render);
}

TEST(ArFoundScene, ACameraThatCannotBeOpenedWarnsOnceAndTheScreenStaysUp) {
    TempFolder tmp;
    engine::ApplicationOverride folders;
    folders.persistentDataFolder(tmp / "data").applicationDataFolder(tmp / "app");
    folders.platform(engine::Platform::Android);
    engine::Preferences::reopen();
    std::filesystem::create_directories(MainPath::markerFolderOf(MainPath::resolve().storageRoot));
    arFeedSettings() = ArFeedSettings{};
    arFeedSettings().camera = "v4l2:" + (tmp / "no-camera");
    {
        engine::Runtime rt(std::make_unique<engine::ManualClock>(1.0 / 30));
        scenes::registerAll(rt.scenes(), Deployment{});
        engine::LogCapture log;
        rt.scenes().loadSceneNow(scenes::ArName);
        rt.step(30);
        std::vector<std::string> cameraWarnings;
        for (auto& w : log.warnings())
            if (w.find("Camera feed") != std::string::npos) cameraWarnings.push_back(w);
        EXPECT_EQ(cameraWarnings,
                  std::vector<std::string>{"Camera feed cannot be opened: " + (tmp / "no-camera")});
        EXPECT_FALSE(UIManager::instance->BlankScreen->activeFlag()) << "the AR screen is open";
        EXPECT_TRUE(UIManager::instance->GamePointer->activeFlag());
        auto* camera = rt.scenes().find(scenes::ar::Camera)->get<engine::Camera>();
        EXPECT_TRUE(camera->backgroundTexture()) << "the waiting picture stays";
    }
    engine::Preferences::close();
    arFeedSettings() = ArFeedSettings{};
}

// A person points the phone at the page before the AR scene opens: the recorded camera holds
// the page in view from its first frame, and the tracker finds it while the content is still
// being decoded (held back here until the find came). The find is not lost: its content shows
// once the scene is ready, and the scan pointer with its hint stays away while the page is in
// view, also after a browser is opened and closed.
TEST(ArFoundScene, APageInViewFromTheFirstFrameGetsItsContentOnceTheSceneIsReady) {
    TempFolder tmp;
    engine::ApplicationOverride folders;
    folders.persistentDataFolder(tmp / "data").applicationDataFolder(tmp / "app");
    folders.platform(engine::Platform::Android);
    engine::Preferences::reopen();
    artest::placeSyncedSample(tmp.path());
    const std::string markers = MainPath::markerFolderOf(MainPath::resolve().storageRoot);
    {
        namespace tr = engine::tracking;
        tr::SyntheticPageSettings s;
        s.width = 360, s.height = 640, s.frames = 150;
        tr::PrintedPage page;
        page.name = Full;
        page.image = *tr::readImageFile(markers + Full + ".jpg");
        s.pages.push_back(std::move(page));
        // In view from the first frame; at the end the camera pans off the page.
        s.path = {tr::CameraKey{0, {0, -120, 330}, {0, 0, 0}, 0},
                  tr::CameraKey{110, {0, -120, 330}, {0, 0, 0}, 0},
                  tr::CameraKey{140, {700, -120, 330}, {700, 0, 0}, 0}};
        ASSERT_TRUE(tr::SyntheticPageFeed(s).writeTo(tmp / "recorded"));
    }
    arFeedSettings() = ArFeedSettings{};
    arFeedSettings().camera = "frames:" + (tmp / "recorded/%05d.png");

    auto rt = std::make_unique<engine::Runtime>(std::make_unique<engine::ManualClock>(1.0 / 30));
    auto render = std::make_unique<engine::RenderSystem>(engine::RenderSettings{
        .backend = engine::RenderBackend::Headless, .width = 540, .height = 960});
    render->attach(*rt);
    scenes::registerAll(rt->scenes(), Deployment{});
    // Every bundle decode waits for this slot: the content is not ready before the find.
    auto holdDecodes = std::make_unique<engine::Bundle::DecodeSlot>();
    rt->scenes().loadSceneNow(scenes::ArName);
    rt->step();
    auto* tracker = rt->scenes().find(scenes::ar::Camera)->get<engine::tracking::ImageTracker>();
    auto* page = rt->scenes().find(Full);
    ASSERT_TRUE(tracker && page);
    auto& target = *page->get<engine::tracking::ImageTarget>();
    auto& handler = *page->get<MarqenImageTrackableEventHandler>();
    auto& ui = *UIManager::instance;
    int foundRaised = 0;
    handler.OnTargetFound.add([&] { ++foundRaised; });
    int stepped = 0; // one recorded frame each
    auto step = [&] {
        rt->step();
        tracker->finishWork();
        ++stepped;
    };

    int frames = 0;
    while (!target.tracked() && frames++ < 120)
        step();
    ASSERT_TRUE(target.tracked()) << "never found";
    EXPECT_LT(frames, 30) << "found within a second of the first frame";
    EXPECT_TRUE(ui.BlankScreen->activeFlag()) << "the content is not ready yet";
    EXPECT_FALSE(handler.MyObject);
    EXPECT_FALSE(ui.GamePointer->activeFlag());

    holdDecodes.reset();
    int untilReady = 0;
    while (ui.BlankScreen->activeFlag() && untilReady++ < 120)
        step();
    ASSERT_FALSE(ui.BlankScreen->activeFlag()) << "the scene never got ready";
    ASSERT_TRUE(target.tracked()) << "the page stays in view";
    ASSERT_TRUE(handler.MyObject);
    // Ready means shown: the find's steps ran the moment the content was there.
    EXPECT_TRUE(handler.MyObject->isActiveInTree());
    EXPECT_EQ(ARCamObject::instance->ContentName, Full);
    EXPECT_EQ(ui.currentScannedMarker, Full);
    EXPECT_TRUE(ui.SP_Features->isActiveInTree());
    EXPECT_FALSE(ui.GamePointer->activeFlag()) << "a page is in view";
    EXPECT_EQ(foundRaised, 1) << "one find, announced once";
    for (int i = 0; i < 30; ++i)
        step();
    EXPECT_TRUE(handler.MyObject->isActiveInTree());
    EXPECT_EQ(foundRaised, 1);

    // A browser opened and closed with the page still in view: no pointer comes back.
    ASSERT_LT(stepped + 10, 110) << "the page is still held in view for what follows";
    ui.ActivatedZoneMarine();
    step();
    EXPECT_FALSE(ui.GamePointer->activeFlag());
    SetUIManager::instance->CloseAll();
    step();
    ASSERT_TRUE(target.tracked());
    EXPECT_FALSE(ui.GamePointer->activeFlag());
    EXPECT_FALSE(ui.IsMarkerObject->isActiveInTree());

    // The same for the 360° viewer, entered and left with the page in view.
    ASSERT_TRUE(ui.VRMode->isActiveInTree());
    ui.VRMode->get<engine::Button>()->onClick.raise();
    step();
    rt->scenes().find("BackButton")->get<engine::Button>()->onClick.raise();
    step();
    ASSERT_TRUE(target.tracked());
    EXPECT_FALSE(ui.GamePointer->activeFlag());
    EXPECT_TRUE(handler.MyObject->isActiveInTree());

    // The camera pans off: the page is lost, and only now the pointer and its hint show.
    while (target.tracked() && frames++ < 400)
        step();
    ASSERT_FALSE(target.tracked());
    EXPECT_TRUE(ui.GamePointer->activeFlag());
    EXPECT_TRUE(ui.IsMarkerObject->activeFlag());

    artest::endArRun(rt, render);
}
