// The feeding loop with Bullet, the animator and the shrink tween: choosing the nearest item,
// swimming to it, eating it at the bite, resting, and the countdown to the end panel.
#include "GameFixture.h"

#include "engine/core/Runtime.h"
#include "engine/tween/Tween.h"

using namespace game_test;

namespace {

struct Feeding : Tank {
    Fish f = fish();
    FoodChecker* checker = &feeder(f);
    Food* chosen() const { return checker->_FoodData.FoodObject.get(); }
    float mouthTo(const Food& item) const {
        return math::distance(f.mouth->transform().position(), item.transform().position());
    }
};

} // namespace

TEST_F(Feeding, TheFishSwimsToTheItemAndEatsItAtTheBite) {
    Food& item = food({1, 0, 3});
    const engine::Ref<Food> ref(&item);
    float eatStartDistance = -1, scaleBeforeBite = 1;
    for (int frame = 0; frame < 60 * 15 && checker->_score < 1; ++frame) {
        rt.step();
        if (checker->_IsEating && eatStartDistance < 0 && ref) eatStartDistance = mouthTo(*ref);
        if (ref) scaleBeforeBite = ref->transform().localScale().x;
    }
    ASSERT_EQ(checker->_score, 1);
    EXPECT_GE(eatStartDistance, 0);
    EXPECT_LT(eatStartDistance, 0.3f) << "eating starts only with the mouth at the item";
    // The bite comes 0.45 s into the 1 s shrink towards 80 %.
    EXPECT_LT(scaleBeforeBite, 0.13f * 0.95f);
    EXPECT_GT(scaleBeforeBite, 0.13f * 0.8f);
    EXPECT_TRUE(checker->_IsEating) << "the score rises at the bite, before the clip ends";
    rt.step();
    EXPECT_FALSE(ref) << "the bite destroyed the item";
    EXPECT_EQ(engine::Tween::playingCount(), 0) << "its shrink ended quietly";
    ASSERT_TRUE(until([&] { return !checker->_IsEating; }, 2));

    // Nothing left: the fish rests, stopped each frame, at the zero of its last arrival.
    seconds(1);
    EXPECT_EQ(chosen(), nullptr);
    EXPECT_EQ(f.body->velocity(), vec3(0));
    EXPECT_FALSE(f.steer->IsMoveToDirection());
    EXPECT_EQ(checker->_score, 1);
}

TEST_F(Feeding, TheNearestItemIsChosenTiesAndFarItemsKeepTheFirstListed) {
    // The mouth is at (0, 0, 0.46).
    const vec3 m{0, 0, 0.46f};
    const struct {
        const char* what;
        std::vector<vec3> items;
        int expected;
    } cases[] = {
        {"nearest", {m + vec3(0, 0, 4), m + vec3(0, 2, 0), m + vec3(3, 0, 0)}, 1},
        {"tie", {m + vec3(2, 0, 0), m + vec3(-2, 0, 0)}, 0},
        {"all far", {m + vec3(0, 0, 150), m + vec3(0, 0, 120)}, 0},
    };
    for (const auto& c : cases) {
        f.steer->_Speed = 0; // choosing only: the mouth stays where it is
        f.steer->_RotationSpeed = 0;
        std::vector<Food*> items;
        for (vec3 p : c.items)
            items.push_back(&food(p));
        rt.step(4); // more than 0.05 s
        EXPECT_EQ(chosen(), items[static_cast<std::size_t>(c.expected)]) << c.what;
        for (Food* item : items)
            engine::destroy(item->sceneObject());
        rt.step();
    }
}

TEST_F(Feeding, ANearerItemTakesOverWithinOneCheckAndIsEatenFirst) {
    Food& far = food({0, 0, 6});
    seconds(1.5f);
    ASSERT_EQ(chosen(), &far);
    ASSERT_TRUE(f.steer->IsMoveToDirection());
    Food& near = food(f.mouth->transform().position() + vec3(0.8f, 0, 0.5f));
    const engine::Ref<Food> farRef(&far), nearRef(&near);
    rt.step(3); // 0.05 s
    EXPECT_EQ(chosen(), &near);
    ASSERT_TRUE(until([&] { return checker->_score >= 1; }, 10));
    rt.step();
    EXPECT_FALSE(nearRef);
    EXPECT_TRUE(farRef) << "the far item waits its turn";
    ASSERT_TRUE(until([&] { return checker->_score >= 2; }, 20));
}

TEST_F(Feeding, WhileEatingTheFishIgnoresFoodAndTheBiteTakesTheItemChosenThen) {
    Food& first = food({0, 0, 1.2f});
    ASSERT_TRUE(until([&] { return checker->_IsEating; }, 5));
    const engine::Ref<Food> firstRef(&first);
    // Dropped right at the mouth during the eat: chosen, but not steered to.
    Food& second = food(f.mouth->transform().position() + vec3(0, 0.05f, 0));
    const engine::Ref<Food> secondRef(&second);
    rt.step(3);
    EXPECT_EQ(chosen(), &second);
    EXPECT_FALSE(f.steer->IsMoveToDirection());
    ASSERT_TRUE(until([&] { return checker->_score >= 1; }, 2));
    rt.step();
    EXPECT_FALSE(secondRef) << "the bite takes the item chosen at that moment";
    ASSERT_TRUE(firstRef) << "the shrunk item stays";
    EXPECT_LT(firstRef->transform().localScale().x, 0.13f);
}

TEST_F(Feeding, TheCountdownShowsTheEndPanelOnceTheTimeIsUp) {
    auto& panel = SceneObject::create("PanelEnd");
    panel.setActive(false);
    checker->_panelEnd = &panel;
    checker->time = 2;
    seconds(1.9f);
    EXPECT_FALSE(panel.activeFlag());
    seconds(0.2f);
    EXPECT_TRUE(panel.activeFlag());
    EXPECT_LE(checker->time, 0);
}
