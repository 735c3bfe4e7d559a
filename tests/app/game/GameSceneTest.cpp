// "SampleScene" played for a minute of frame time with scripted taps on the water: the fish eats,
// the score rises, and every item it reached is gone.
#include "scenes/GameScene.h"
#include "app/game/Food.h"
#include "app/game/FoodChecker.h"
#include "engine/core/Random.h"
#include "engine/core/Runtime.h"
#include "engine/input/InputSystem.h"
#include "engine/input/ScriptedInput.h"
#include "engine/physics/Physics.h"
#include "engine/render/Screen.h"
#include "scenes/Scenes.h"

#include <gtest/gtest.h>

using namespace varnelar;
using VarnelStudio::Tools::Food;
using VarnelStudio::Tools::FoodChecker;

TEST(GameScene, AMinuteOfTappingFeedsTheFish) {
    // Where food falls and where the fish turns are random: unseeded, about one minute in a
    // hundred the fish eats fewer than three items.
    engine::Random::seed(1);
    engine::Screen::setResolution(1080, 1920);
    engine::Runtime rt{std::make_unique<engine::ManualClock>()};
    engine::InputSystem input;
    auto& script = input.addSource<engine::ScriptedInput>();
    input.attach(rt);
    scenes::registerAll(rt.scenes(), Deployment{});
    rt.scenes().loadSceneNow(scenes::GameName);
    rt.step();
    auto* checker = rt.scenes().findFirst<FoodChecker>();
    ASSERT_NE(checker, nullptr);
    auto* panel = checker->_panelEnd.get();
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->activeFlag());

    // A tap every 4 seconds, moving across the middle of the water.
    const engine::vec2 spots[] = {{540, 1100}, {360, 900}, {720, 1000}, {540, 800}, {300, 1150}};
    int taps = 0, eatenSeen = 0;
    float lastScore = 0;
    for (int second = 0; second < 60; ++second) {
        if (second % 4 == 1) {
            script.tap(spots[taps % 5]);
            ++taps;
        }
        rt.step(60);
        EXPECT_GE(checker->_score, lastScore) << "the score never falls";
        lastScore = checker->_score;
        eatenSeen = static_cast<int>(checker->_score);
    }
    // Periodic drops at 1, 16, 31 and 46 s come on top of the taps.
    const int dropped = taps + 4;
    const int left = static_cast<int>(rt.scenes().findAll<Food>().size());
    EXPECT_GE(checker->_score, 3);
    EXPECT_EQ(left + eatenSeen, dropped) << "each point is one item gone";
    rt.step(10);
    EXPECT_TRUE(panel->activeFlag()) << "the minute is up";

    // No item that the mouth reached is still there, unless it is being eaten now.
    const auto* mouth = checker->_Mouth.get();
    ASSERT_NE(mouth, nullptr);
    if (!checker->_IsEating) {
        for (Food* f : rt.scenes().findAll<Food>())
            EXPECT_GT(
                engine::math::distance(f->transform().position(), mouth->transform().position()),
                0.3f);
    }
    input.detach();
}
