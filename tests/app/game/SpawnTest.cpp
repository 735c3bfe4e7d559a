// Food spawning at pivots and taps, and the touch input that drops food under a short tap.
#include "GameFixture.h"

#include "app/game/FeedTheFish.h"
#include "app/game/FoodSpawner.h"
#include "app/viewer/FeatureCamera.h"
#include "engine/core/Log.h"
#include "engine/input/InputSystem.h"
#include "engine/input/ScriptedInput.h"
#include "engine/render/Camera.h"
#include "engine/render/Screen.h"
#include "engine/ui/PointerRouter.h"
#include "engine/ui/UiScene.h"

#include <set>

using namespace game_test;
using engine::vec2;
using varnelar::FeatureCamera;
using varnelar::FeedTheFish;

namespace {

// The object called "Fish" here is a bare scene object that only provides a position. The runtime
// sits in the base class and is built before these members, whose initialisers already create
// scene objects.
struct Spawning : Tank {
    SceneObject& target = SceneObject::create("Fish");
    FoodSpawner& spawner = SceneObject::create("Spawner").add<FoodSpawner>();
    Spawning() { target.transform().setPosition({0, -1, 2}); }
    // The template is inactive, which keeps it out of items(). Its scale of 0.5 and its distant
    // position differ from what a spawned item should have, so a value merely copied from it would
    // show.
    Food& templateFood() {
        Food& t = food({9, 9, 9}, "Template");
        t.sceneObject().setActive(false);
        t.transform().setLocalScale(vec3(0.5f));
        return t;
    }
    SceneObject& pivot(vec3 at) {
        auto& p = SceneObject::create("Pivot");
        p.transform().setPosition(at);
        return p;
    }
    // One template and one pivot leave nothing to chance in the choice, and with the default range
    // of 0 the item lands exactly on the pivot.
    void wire(vec3 range = vec3(0)) {
        spawner._Foods = {&templateFood()};
        spawner._PivotSpawnPos = {&pivot({1, 2, 3})};
        spawner._RangeSpawnPos = range;
        spawner._TargetDirection = &target;
    }
    // Active items alone are listed. The tap tests take the last entry as the newest item.
    std::vector<Food*> items() const { return rt.scenes().findAll<Food>(); }
};

} // namespace

TEST_F(Spawning, NoTemplatesOrNoPivotsWarnAndSpawnNothing) {
    const struct { bool foods, pivots; } cases[] = {{false, true}, {true, false}, {false, false}};
    for (const auto& c : cases) {
        spawner._Foods.clear();
        spawner._PivotSpawnPos.clear();
        if (c.foods) spawner._Foods = {&templateFood()};
        if (c.pivots) spawner._PivotSpawnPos = {&pivot({0, 0, 0})};
        // The capture begins after the setup and lasts for one case, so the count covers this
        // Spawn call alone: one warning, even when both lists are empty.
        engine::LogCapture log;
        EXPECT_EQ(spawner.Spawn(), nullptr);
        EXPECT_EQ(log.warnings().size(), 1u);
        EXPECT_TRUE(items().empty());
    }
}

TEST_F(Spawning, PeriodicItemsLandOnThePivotAfterOneSecondThenEveryFifteen) {
    wire();
    // 57 frames, then 6 more, bracket the first drop at 1 s. The waits of 888 and 18 frames
    // further down bracket the second at 16 s: 15.85 s is too early, 16.15 s is past it.
    seconds(0.95f);
    EXPECT_TRUE(items().empty());
    seconds(0.1f);
    ASSERT_EQ(items().size(), 1u);
    const Food& item = *items()[0];
    EXPECT_EQ(item.transform().position(), vec3(1, 2, 3));
    EXPECT_EQ(item.transform().localScale(), vec3(0.13f));
    EXPECT_EQ(item.transform().rotation(), math::Identity);
    // This is the target's world position as it stands, not the difference from the item at (1, 2,
    // 3).
    EXPECT_EQ(item._TargetDirection, vec3(0, -1, 2));
    // The copy must refer to the handler on its own object, not to the template's.
    EXPECT_EQ(item.MovementHandler(), item.get<MovementHandler>());
    EXPECT_EQ(item.sceneObject().name(), "Template");
    seconds(14.8f);
    EXPECT_EQ(items().size(), 1u);
    seconds(0.3f);
    EXPECT_EQ(items().size(), 2u);
}

TEST_F(Spawning, ATapPointIsUsedOnceAndTheOriginCountsAsNoTap) {
    wire({0.5f, 0.25f, 1});
    const struct {
        vec3 tap;
        bool atTap;
    } cases[] = {{{4, 5, 6}, true}, {{0, 0, 0}, false}};
    for (const auto& c : cases) {
        // The point waits in the spawner until the next Spawn, which uses it and resets it to
        // zero. As zero also means no tap, the second case falls back to the pivot.
        spawner.touchPos(c.tap);
        Food* item = spawner.Spawn();
        ASSERT_NE(item, nullptr);
        const vec3 p = item->transform().position();
        if (c.atTap) {
            EXPECT_EQ(p, c.tap);
        } else {
            // The range is a half size around the pivot: with 0.5 about x = 1, items land between
            // 0.5 and 1.5.
            EXPECT_LE(std::abs(p.x - 1), 0.5f);
            EXPECT_LE(std::abs(p.y - 2), 0.25f);
            EXPECT_LE(std::abs(p.z - 3), 1.0f);
        }
        EXPECT_EQ(spawner.touchPos(), vec3(0));
        // The next one goes to the pivot box again.
        const vec3 q = spawner.Spawn()->transform().position();
        // Checking x is enough, since the used tap at x = 4 would be 3 away.
        EXPECT_LE(std::abs(q.x - 1), 0.5f);
    }
}

namespace {

// A camera at the origin looking along +Z on a 400 × 800 screen, a bar of UI along the bottom.
struct Taps : Spawning {
    engine::InputSystem input;
    // This initialiser uses input, so input has to be declared first.
    engine::ScriptedInput& script = input.addSource<engine::ScriptedInput>();
    FeatureCamera& modes = SceneObject::create("Modes").add<FeatureCamera>();
    FeedTheFish* feed = nullptr;
    engine::Camera* camera = nullptr;
    Taps() {
        engine::Screen::setResolution(400, 800);
        input.attach(rt);
        auto& cam = SceneObject::create("Camera");
        // The tag marks this camera as the main one.
        cam.setTag(engine::Camera::MainCameraTag);
        camera = &cam.add<engine::Camera>();
        SceneObject::create("Router").add<engine::PointerRouter>();
        auto& ui = testing_support::pixelUiRoot();
        testing_support::image(ui.sceneObject(), "Bar", {0, 0}, {400, 100});
        wire({0.1f, 0.1f, 0.1f});
        spawner.sceneObject().setActive(false); // taps only, no periodic drops
        feed = &SceneObject::create("Input").add<FeedTheFish>();
        // The feeder calls the spawner directly, which works although the spawner's object is
        // inactive.
        feed->foodSpawner = &spawner;
        rt.step();
    }
    // The body runs before the members and the base are destroyed, so input is detached while both
    // it and the runtime still exist.
    ~Taps() override { input.detach(); }
    // Returns how many items the touch added, so food from earlier touches does not disturb the
    // count. The two extra frames leave time for the release and the drop.
    std::size_t touch(vec2 at, int frames) {
        const std::size_t before = items().size();
        script.tap(at, frames);
        rt.step(frames + 2);
        return items().size() - before;
    }
};

} // namespace

TEST_F(Taps, AShortTapDropsFoodFourOrFiveUnitsInFrontUnderWhereItBegan) {
    std::set<int> depths;
    for (int i = 0; i < 12; ++i) {
        // The points run from (120, 500) to (230, 280), all above the bar, which ends at y = 100.
        const vec2 at{120.0f + 10 * i, 500.0f - 20 * i};
        engine::LogCapture log;
        ASSERT_EQ(touch(at, 1), 1u);
        const Food& item = *items().back();
        // Projecting the item back to the screen gives the pixel it sits under in x and y, and its
        // distance in front of the camera in z.
        const vec3 s = camera->worldToScreenPoint(item.transform().position());
        // Within a fraction of a pixel: the item may already have sunk a little before the check.
        EXPECT_NEAR(s.x, at.x, 0.25f);
        EXPECT_NEAR(s.y, at.y, 0.25f);
        EXPECT_TRUE(std::abs(s.z - 4) < 1e-3f || std::abs(s.z - 5) < 1e-3f) << s.z;
        // Rounding matters here: cutting off the fraction would turn 3.9999 into 3.
        depths.insert(static_cast<int>(std::lround(s.z)));
        EXPECT_TRUE(log.contains("eat"));
        EXPECT_EQ(feed->StartTouch, at);
    }
    EXPECT_EQ(depths, (std::set<int>{4, 5}));
}

TEST_F(Taps, LongTouchesTouchesOverTheUiAndTouchesInVrModeDropNothing) {
    EXPECT_EQ(touch({200, 500}, 30), 0u) << "half a second";
    EXPECT_EQ(touch({200, 50}, 1), 0u) << "over the bar";
    // Taken after the touch on the bar, so the comparison below covers the VR touch alone.
    const float began = feed->TouchTime;
    modes.ActiveGVR = true;
    EXPECT_EQ(touch({200, 500}, 1), 0u) << "VR mode";
    EXPECT_EQ(feed->TouchTime, began) << "not even its start is kept";
    modes.ActiveGVR = false;
    // The same touch works once the mode is off, so the mode was what held it back.
    EXPECT_EQ(touch({200, 500}, 1), 1u);
}

TEST_F(Taps, ATouchOfExactlyTheTapTimeCountsAndOneFrameMoreDoesNot) {
    // Steps of 0.2 s from zero: 0.4 − 0.2 is exactly 0.2 in floats.
    static_cast<engine::ManualClock&>(rt.clock()).setDelta(0.2);
    // The constructor has already stepped a frame. Without this reset the times would not be 0.2
    // and 0.4, and rounding could push their difference past the limit.
    rt.time().elapsed = 0;
    EXPECT_EQ(touch({200, 500}, 1), 1u) << "0.2 s";
    EXPECT_EQ(touch({200, 500}, 2), 0u) << "0.4 s";
}

TEST_F(Taps, ASolidInTheWayTakesTheFoodInFrontOfIt) {
    auto& wall = SceneObject::create("Rock");
    wall.transform().setPosition({0, 0, 3});
    // The size is the full width, so the near face is at 3 − 0.25 = 2.75, closer than the usual 4
    // or 5 units.
    wall.add<engine::Collider>().setBox({20, 20, 0.5f});
    rt.step();
    // This is the middle of the screen, so the ray runs straight along +Z and the item's z is its
    // distance from the camera.
    ASSERT_EQ(touch({200, 400}, 1), 1u);
    const vec3 p = items().back()->transform().position();
    EXPECT_LT(p.z, 2.75f);
    // The item sits just in front of the face, less than 0.15 away from it.
    EXPECT_GT(p.z, 2.6f);
}
