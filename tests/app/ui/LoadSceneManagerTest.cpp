// Scene changes through the loader: the delay, the overlays and fills through a request, the
// two trigger components, and requests that overlap.
#include "app/ui/LoadSceneManager.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/ui/PointerEvent.h"

#include <gtest/gtest.h>

using namespace varnelar;

namespace {

// The delays used here come out as whole frames: 0.5 s is 4 frames and 2 s is 16, so frame counts
// can be compared exactly.
constexpr double Frame = 0.125; // seconds per frame on the manual clock, exact in binary

// Holds a start scene with the loader and its overlays, and two nearly empty scenes to load. The
// tests make a request, step the clock frame by frame and watch the overlays and the active
// scene's name.
struct Loader : ::testing::Test {
    engine::Runtime rt{std::make_unique<engine::ManualClock>(Frame)};
    LoadSceneManager* manager = nullptr;
    // Set before loading "Start": what its builder adds beside the manager.
    std::function<void(engine::Scene&)> startExtras;

    Loader() {
        rt.scenes().registerScene("Start", 0, [this](engine::Scene& s) {
            auto& app = s.createObject("App");
            auto& m = app.add<LoadSceneManager>();
            auto& screen = engine::SceneObject::create("LoadingScreen", app.transform());
            // Both overlays start hidden, so a test that sees one knows the manager has shown it.
            screen.setActive(false);
            m.ScreenLoader = &screen;
            m.popImage =
                &engine::SceneObject::create("loadImage", screen.transform()).add<engine::Image>();
            m._DummImage =
                &engine::SceneObject::create("DummImage", screen.transform()).add<engine::Image>();
            auto& busy = engine::SceneObject::create("Busy", app.transform());
            busy.setActive(false);
            m.ObjectLoader = &busy;
            if (startExtras) startExtras(s);
        });
        // Neither target scene creates a manager, so a request made after the change depends on
        // the first one living on.
        rt.scenes().registerScene("Next", 1, [](engine::Scene& s) { s.createObject("next"); });
        rt.scenes().registerScene("Third", 2, [](engine::Scene& s) { s.createObject("third"); });
    }
    void start() {
        rt.scenes().loadSceneNow("Start");
        // The manager is taken from its static pointer, as other code would reach it. It is set as
        // soon as the scene is loaded, before any frame is stepped.
        manager = LoadSceneManager::loadSceneManager.get();
        ASSERT_NE(manager, nullptr);
    }
    bool screenShown() const { return manager->ScreenLoad()->activeFlag(); }
    bool busyShown() const { return manager->objectLoader()->activeFlag(); }
    std::string active() { return rt.scenes().activeScene().name(); }
    // Frames until the active scene is `name` (at most `max`), or -1.
    int framesUntil(const std::string& name, int max = 100) {
        // The step comes before the check, so the count starts at 1, even if the scene was already
        // active. On -1 all the frames have been used up.
        for (int i = 1; i <= max; ++i) {
            rt.step();
            if (active() == name) return i;
        }
        return -1;
    }
};

} // namespace

TEST_F(Loader, AnyDelayKeepsTheLoadingScreenHiddenWhileTheBusyIndicatorShows) {
    // Delay 0 starts at once; with 0.5 s the screen stays hidden for that long.
    for (float delay : {0.0f, 0.5f}) {
        start();
        manager->delayCallObjet = delay;
        manager->LoadMyScene("Next");
        EXPECT_FALSE(screenShown()) << delay;
        EXPECT_TRUE(busyShown()) << delay;
        // Counts the frames from the request until the screen appears: 4 for the delay of 0.5 s, 1
        // for none. The limit of 100 ends the loop if the screen never comes.
        int frames = 0;
        while (!screenShown() && frames < 100) {
            rt.step();
            ++frames;
        }
        // A wait of 0 still ends in the next frame, as every wait does.
        EXPECT_EQ(frames, std::max(1, int(delay / Frame))) << delay;
        EXPECT_EQ(active(), "Start") << "the load is under way behind the screen";
        EXPECT_NE(framesUntil("Next"), -1);
        // The overlays are still due to go when the new scene becomes active; the routine needs
        // this further frame to hide them and end.
        rt.step();
        EXPECT_FALSE(screenShown()) << "both overlays go when the load is done";
        EXPECT_FALSE(busyShown());
        EXPECT_EQ(rt.routines().count(), 0u);
        // The manager outlives scene changes, so loading "Start" again would not remove it.
        engine::destroy(manager->sceneObject()); // the next round starts a new manager
        rt.step();
    }
}

TEST_F(Loader, BothFillsStartAtZeroOnEveryRequestAndTheLastProgressStays) {
    start();
    // Leftover values from an imagined earlier load; without them a fill that is never reset would
    // pass as 0.
    manager->loadImage()->setFillAmount(0.8f);
    manager->DummImage()->setFillAmount(0.95f);
    manager->LoadMyScene("Next");
    EXPECT_FLOAT_EQ(manager->loadImage()->fillAmount(), 0);
    EXPECT_FLOAT_EQ(manager->DummImage()->fillAmount(), 0);
    ASSERT_NE(framesUntil("Next"), -1);
    rt.step();
    const float shown = manager->loadImage()->fillAmount();
    EXPECT_GT(shown, 0) << "the fill followed the load";
    EXPECT_LT(shown, 1) << "the routine never sets it to 1";

    // The second request starts from the real progress left by the first, and must clear it before
    // any frame is stepped.
    manager->LoadMyScene("Third");
    EXPECT_FLOAT_EQ(manager->loadImage()->fillAmount(), 0);
    EXPECT_FLOAT_EQ(manager->DummImage()->fillAmount(), 0);
}

TEST_F(Loader, OnLoadSceneWithIndexZeroLoadsAtSceneStartAndOthersWaitForTheirCall) {
    OnLoadScene* waiting = nullptr;
    startExtras = [&](engine::Scene& s) {
        auto& now = s.createObject("now").add<OnLoadScene>();
        now.sceneName = "Next";
        // Zero says when to load, not what: the scene is found by sceneName, and "Next" is
        // registered with index 1.
        now.SceneIndex = 0;
        auto& later = s.createObject("later").add<OnLoadScene>();
        later.sceneName = "Third";
        later.SceneIndex = 1;
        waiting = &later;
    };
    start();
    // Requested in the first frame; the load starts in the second and is active in the third.
    EXPECT_EQ(framesUntil("Next"), 3);
    EXPECT_EQ(framesUntil("Third", 20), -1) << "index 1 waits";

    // The second start scene has only the waiting trigger, so no automatic load can be mistaken
    // for the call below. It also renews the pointer, since the earlier trigger belonged to a
    // scene that has been replaced.
    startExtras = [&](engine::Scene& s) {
        auto& later = s.createObject("later").add<OnLoadScene>();
        later.sceneName = "Third";
        later.SceneIndex = 1;
        waiting = &later;
    };
    rt.scenes().loadSceneNow("Start");
    rt.step();
    EXPECT_EQ(active(), "Start");
    waiting->LoadMyScene();
    EXPECT_NE(framesUntil("Third"), -1);
}

TEST_F(Loader, AnOnLoadSceneDelayStaysForLaterRequestsFromAnyone) {
    OnLoadScene* trigger = nullptr;
    LoadScene* click = nullptr;
    startExtras = [&](engine::Scene& s) {
        trigger = &s.createObject("trigger").add<OnLoadScene>();
        trigger->sceneName = "Next";
        trigger->SceneIndex = 1;
        // In seconds. The request copies it into the manager's delayCallObjet, where it stays
        // after the load.
        trigger->DelayCallObjet = 2;
        click = &s.createObject("button").add<LoadScene>();
        click->sceneName = "Third";
    };
    start();
    rt.step();
    trigger->LoadMyScene();
    EXPECT_FLOAT_EQ(manager->delayCallObjet, 2);
    int first = framesUntil("Next");
    // The wait alone takes 2 / 0.125 = 16 frames; the load itself comes on top.
    EXPECT_GE(first, int(2 / Frame));

    // The manager survives; a click in the next scene waits as long.
    auto& button = rt.scenes().activeScene().createObject("button").add<LoadScene>();
    // This trigger gives no delay of its own, so an equal frame count below shows that the
    // manager's 2 s still applies.
    button.sceneName = "Third";
    engine::LogCapture log;
    button.onTapped(engine::PointerEvent{});
    EXPECT_EQ(framesUntil("Third"), first);
    ASSERT_FALSE(log.texts().empty());
    EXPECT_EQ(log.texts().front(), "OnPointerClick called.") << "logged before the request";
}

TEST_F(Loader, TwoRequestsInOneFrameBothEndAndTheLaterSceneWins) {
    start();
    // No frame passes between the two requests, so both are pending at once and their routines run
    // side by side.
    manager->LoadMyScene("Next");
    manager->LoadMyScene("Third");
    EXPECT_NE(framesUntil("Third"), -1);
    // Some spare frames let both routines finish, so that one still waiting for its own scene
    // would show up in the count.
    rt.step(3);
    EXPECT_EQ(rt.routines().count(), 0u) << "no load routine is left looping";
    EXPECT_FALSE(busyShown());
    EXPECT_FALSE(screenShown());
    // The scene that lost must leave nothing behind: its one object can't be found once "Third" is
    // active.
    EXPECT_EQ(rt.scenes().find("next"), nullptr);
}
