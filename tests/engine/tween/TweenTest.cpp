/*
 * Steps a Runtime by hand and checks when tweens advance, what values they write and how they end.
 * A manual clock gives each step a fixed time, so progress is the number of advances times the
 * delta over the duration. A tween started inside onFrame waits for the next frame, while one
 * started between steps advances in the coming one; the expected values depend on that difference.
 * The count of playing tweens is shared by the whole runtime, so several tests end by checking
 * that it is back to zero.
 */
#include "engine/tween/Tween.h"

#include "engine/core/Runtime.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

using namespace engine;

namespace {

// Loads an empty scene before the caller creates objects; delta is the clock's seconds per step.
std::unique_ptr<Runtime> makeRuntime(double delta = 0.1) {
    auto rt = std::make_unique<Runtime>(std::make_unique<ManualClock>(delta));
    rt->scenes().registerScene("Empty", 0, [](Scene&) {});
    rt->scenes().loadSceneNow(0);
    return rt;
}

// Reads an object's scale when its onFrame runs and again after the frame's animation stage.
class ScaleWatch : public BehaviourComponent<ScaleWatch> {
public:
    std::vector<float> atFrame, afterFrames;
    std::function<void()> once; // run in the next onFrame

protected:
    void onFrame() override {
        atFrame.push_back(transform().localScale().x);
        // Empties the slot before running the function, so it runs once, and a function that sets
        // a new one keeps it for the next frame.
        if (auto run = std::exchange(once, nullptr)) run();
    }
    void afterFrame() override { afterFrames.push_back(transform().localScale().x); }
};

} // namespace

TEST(Tween, ScaleRunsOverItsDurationFromTheNextFrameInTheAnimationStage) {
    auto rt = makeRuntime(0.1);
    auto& item = SceneObject::create("item");
    auto& watch = item.add<ScaleWatch>();
    Tween t;
    bool completed = false;
    watch.once = [&] {
        t = Tween::scale(item, 0.5f, 0.4f); // linear by default
        t.onComplete([&] { completed = true; });
    };
    rt->step(); // started in this frame's onFrame: no advance in this frame
    EXPECT_EQ(watch.afterFrames, std::vector<float>{1});
    EXPECT_TRUE(t.isPlaying());
    rt->step(4);
    // 1 -> 0.5 over four frames of 0.1 s; each frame's hooks see the value written after the
    // previous frame's hooks, at the animation stage.
    std::vector<float> at(watch.atFrame.begin() + 1, watch.atFrame.end());
    // Both lists drop the starting frame, which had no advance, so index 0 is the first frame that
    // moves the scale: 1 in onFrame, 0.875 in afterFrame.
    std::vector<float> after(watch.afterFrames.begin() + 1, watch.afterFrames.end());
    ASSERT_EQ(after.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(after[i], 1 - 0.125f * (i + 1), 1e-5f) << "frame " << i;
        EXPECT_NEAR(at[i], 1 - 0.125f * i, 1e-5f) << "frame " << i;
    }
    // An exact comparison, unlike those in the loop: the last advance has to land on the end value
    // itself, without rounding left over.
    EXPECT_EQ(item.transform().localScale(), vec3(0.5f));
    EXPECT_TRUE(completed);
    EXPECT_FALSE(t.isPlaying());
    EXPECT_EQ(Tween::playingCount(), 0);
}

TEST(Tween, MoveAndRotateFollowTheirCurvesInWorldSpace) {
    auto rt = makeRuntime(0.25);
    auto& parent = SceneObject::create("parent");
    // The offset tells world from local space: the child starts at world x 10, and a target of 10
    // taken as local would carry it to 20.
    parent.transform().setPosition({10, 0, 0});
    auto& child = SceneObject::create("child", parent.transform());
    Tween::move(child, {10, 4, 0}, 1, Ease::InQuad);
    Tween::rotate(child, math::euler(0, 90, 0), 1, Ease::OutQuad);
    rt->step(2); // started between frames: the next frame advances them
    // Two steps of 0.25 s are half the duration. InQuad gives 0.5 squared, 0.25, so y is 1;
    // OutQuad gives 0.75, so the turn is 67.5 degrees.
    EXPECT_NEAR(child.transform().position().y, 4 * 0.25f, 1e-5f); // InQuad(0.5)
    EXPECT_NEAR(child.transform().position().x, 10, 1e-5f);
    EXPECT_NEAR(math::angle(child.transform().rotation(), math::euler(0, 90 * 0.75f, 0)), 0, 0.01f);
    rt->step(2);
    EXPECT_NEAR(math::distance(child.transform().position(), {10, 4, 0}), 0, 1e-5f);
    EXPECT_NEAR(math::angle(child.transform().rotation(), math::euler(0, 90, 0)), 0, 0.01f);
}

TEST(Tween, ATweenWhoseObjectIsDestroyedEndsQuietly) {
    auto rt = makeRuntime(0.1);
    auto& item = SceneObject::create("food");
    auto& other = SceneObject::create("other");
    Tween shrink = Tween::scale(item, 0.8f, 1);
    Tween grow = Tween::scale(other, 2.0f, 0.3f);
    bool completed = false;
    shrink.onComplete([&] { completed = true; });
    rt->step(3);
    EXPECT_TRUE(shrink.isPlaying());
    destroy(item); // the bite, half-way through
    EXPECT_TRUE(shrink.isPlaying()) << "destroy takes effect at the end of the frame";
    rt->step();
    EXPECT_FALSE(shrink.isPlaying());
    // Brings the total to 14 steps, 1.4 s, past the one second the shrink would have taken, so a
    // completion still pending would have shown by now.
    rt->step(10);
    EXPECT_FALSE(completed);
    EXPECT_EQ(other.transform().localScale(), vec3(2)) << "other tweens run on";
    EXPECT_EQ(Tween::playingCount(), 0);
}

TEST(Tween, StoppedTweensLeaveTheValueAndCompletionsMayStartTheNext) {
    auto rt = makeRuntime(0.1);
    auto& o = SceneObject::create("o");
    Tween a = Tween::scale(o, 3.0f, 1);
    rt->step(2); // two advances: 1.4
    // Stopping neither jumps to the end value nor goes back to the start.
    a.stop();
    rt->step(3);
    EXPECT_NEAR(o.transform().localScale().x, 1.4f, 1e-5f);

    std::vector<float> seen;
    // The returned handles are dropped and the tweens still run. The first needs one step and the
    // second, started from its completion, two, so six steps leave room to spare.
    Tween::scale(o, 2.0f, 0.1f).onComplete([&] {
        seen.push_back(o.transform().localScale().x);
        Tween::scale(o, 1.0f, 0.2f).onComplete([&] {
            seen.push_back(o.transform().localScale().x);
        });
    });
    rt->step(6);
    EXPECT_EQ(seen, (std::vector<float>{2, 1}));

    Tween::scale(o, 5.0f, 1);
    Tween::move(o, {1, 1, 1}, 1);
    // Returns how many tweens it ended, here the scale and the move. Neither had a step to advance
    // in, so the scale is still 1 below.
    EXPECT_EQ(Tween::stopAll(o), 2);
    rt->step(2);
    EXPECT_EQ(o.transform().localScale(), vec3(1));
    EXPECT_EQ(Tween::playingCount(), 0);
}

TEST(Tween, ZeroDurationLandsAtTheNextAnimationStageAndPausedTimeHolds) {
    auto rt = makeRuntime(0.1);
    auto& o = SceneObject::create("o");
    Tween::scale(o, 4.0f, 0);
    // Even with no duration the value is not written by the call itself, but in the next step.
    EXPECT_EQ(o.transform().localScale(), vec3(1));
    rt->step();
    EXPECT_EQ(o.transform().localScale(), vec3(4));

    Tween t = Tween::scale(o, 0.0f, 1);
    rt->step();
    // At speed 0 steps still run but bring no frame time. The scale goes from 4 to 0 in 1 s: one
    // step gives 3.6, five paused steps hold it, and four more reach half-way, 2.
    Time::setSpeed(0);
    rt->step(5);
    EXPECT_NEAR(o.transform().localScale().x, 3.6f, 1e-5f) << "no frame time, no progress";
    Time::setSpeed(1);
    rt->step(4);
    EXPECT_NEAR(o.transform().localScale().x, 2, 1e-5f);
    EXPECT_TRUE(t.isPlaying());
}

TEST(Tween, EachRuntimeStartsWithNoTweensOfAnEarlierOne) {
    {
        auto rt = makeRuntime(0.1);
        auto& o = SceneObject::create("o");
        Tween::scale(o, 2.0f, 10);
        // Leaves the tween at 0.2 s of its 10 when the block ends and destroys the runtime, so
        // there is an unfinished one to clear away.
        rt->step(2);
    }
    auto rt = makeRuntime(0.1);
    EXPECT_EQ(Tween::playingCount(), 0);
    auto& o = SceneObject::create("o");
    Tween::scale(o, 2.0f, 0.2f);
    rt->step(3);
    EXPECT_EQ(o.transform().localScale(), vec3(2)) << "the new runtime advances its tweens";
}
