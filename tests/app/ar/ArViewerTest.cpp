// The 360° viewer opened while a page is found: the AR camera and its tracker are off, so the
// page's content must not stand frozen in front of the viewer's cameras; back in the AR screen
// the content of the page still found returns, and only that.
#include "app/ar/ArFeed.h"
#include "app/ar/MarqenImageTrackableEventHandler.h"
#include "app/foundation/MainPath.h"
#include "app/ui/AudioFx.h"
#include "app/ui/UIManager.h"
#include "engine/audio/Audio.h"
#include "engine/bundles/Bundle.h"
#include "engine/core/Runtime.h"
#include "engine/platform/ApplicationOverride.h"
#include "engine/render/Camera.h"
#include "engine/render/RenderSystem.h"
#include "engine/storage/FileSystem.h"
#include "engine/storage/Preferences.h"
#include "engine/storage/TempFolder.h"
#include "engine/tracking/ImageTarget.h"
#include "engine/tracking/ImageTracker.h"
#include "engine/ui/Button.h"
#include "scenes/ArScene.h"
#include "scenes/Scenes.h"
#include "tests/app/ar/SyncedSample.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace varnelar;
using engine::SceneObject;

TEST(ArViewer, ContentOfAFoundPageIsHiddenWhileTheViewerIsOpenAndReturnsAfter) {
    TempFolder tmp;
    engine::ApplicationOverride folders;
    folders.persistentDataFolder(tmp / "data").applicationDataFolder(tmp / "app");
    folders.platform(engine::Platform::Android);
    engine::Preferences::reopen();
    artest::placeSyncedSample(tmp.path());
    arFeedSettings() = ArFeedSettings{}; // the synthetic page
    arFeedSettings().syntheticFrames = 600;

    auto rt = std::make_unique<engine::Runtime>(std::make_unique<engine::ManualClock>(1.0 / 30));
    auto render = std::make_unique<engine::RenderSystem>(engine::RenderSettings{
        .backend = engine::RenderBackend::Headless, .width = 540, .height = 960});
    render->attach(*rt);
    engine::Audio::useDevice(engine::AudioDevice::openLoopback());
    scenes::registerAll(rt->scenes(), Deployment{});
    rt->scenes().loadSceneNow(scenes::ArName);
    rt->step();
    auto* camObject = rt->scenes().find(scenes::ar::Camera);
    auto* page = rt->scenes().find("varnelar_tidegrid");
    ASSERT_TRUE(camObject && page);
    auto& tracker = *camObject->get<engine::tracking::ImageTracker>();
    auto& target = *page->get<engine::tracking::ImageTarget>();
    auto& handler = *page->get<MarqenImageTrackableEventHandler>();
    auto& ui = *UIManager::instance;
    int frames = 0;
    auto stepUntil = [&](auto done) {
        while (!done() && frames++ < 600) {
            rt->step();
            tracker.finishWork();
        }
        return done();
    };
    ASSERT_TRUE(stepUntil([&] { return target.tracked(); })) << "never found";
    rt->step();
    SceneObject* content = handler.MyObject.get();
    ASSERT_TRUE(content && content->isActiveInTree());
    ASSERT_TRUE(ui.VRMode->isActiveInTree());

    // Every page's content, shown or not.
    std::vector<std::pair<SceneObject*, bool>> before;
    for (auto& o : rt->scenes().activeScene().roots())
        if (auto* h = o->get<MarqenImageTrackableEventHandler>(); h && h->MyObject)
            before.emplace_back(h->MyObject.get(), h->MyObject->activeFlag());

    // Into the viewer with its button, as a person does.
    ui.VRMode->get<engine::Button>()->onClick.raise();
    for (int i = 0; i < 5; ++i)
        rt->step();
    auto* rig = rt->scenes().find(scenes::ar::ViewerRig);
    ASSERT_TRUE(rig && rig->isActiveInTree());
    ASSERT_FALSE(camObject->isActiveInTree()) << "the AR camera is off in the viewer";
    EXPECT_FALSE(content->isActiveInTree()) << "the page's content stands in the viewer";
    for (auto& [object, shown] : before)
        EXPECT_FALSE(object->activeFlag()) << object->name() << " in the viewer";

    // Back: the AR camera is on again, and so is the content of the page it still follows.
    auto* back = rt->scenes().find("BackButton");
    ASSERT_TRUE(back);
    back->get<engine::Button>()->onClick.raise();
    EXPECT_TRUE(camObject->isActiveInTree());
    // At once, before any tracking: only what was shown comes back.
    for (auto& [object, shown] : before)
        EXPECT_EQ(object->activeFlag(), shown) << object->name();
    ASSERT_TRUE(stepUntil([&] { return target.tracked() && content->isActiveInTree(); }))
        << "not back on its page";
    EXPECT_TRUE(ui.SP_Features->isActiveInTree());

    artest::endArRun(rt, render);
}
