// Steering of the fish with Bullet moving its body: turning, swimming, arriving, the start
// pause, overshoot, steering values and the stops.
#include "GameFixture.h"

#include "engine/core/Time.h"

#include <limits>

using namespace game_test;

namespace {

// The constructor builds no fish: a test calls make first, with the place, yaw and speeds it
// needs, and f holds null pointers until then. The counters belong to the fixture, so they run on
// when make is called again.
struct Movement : Tank {
    int starts = 0, ends = 0;
    Fish f;
    void make(vec3 at = vec3(0), float yaw = 0, float speed = 60, float turn = 4) {
        f = fish(at, yaw, speed, turn);
        f.steer->OnStartMove.add([this] { ++starts; });
        f.steer->OnEndMove.add([this] { ++ends; });
        rt.step();
    }
    float mouthDistance(vec3 target) const {
        return math::distance(f.mouth->transform().position(), target);
    }
};

} // namespace

TEST_F(Movement, TurnsAndSwimsUntilTheMouthIsWithinReachReportingStartAndEndOnce) {
    make();
    const vec3 target{2, 0.5f, 3};
    const auto facing = f.root->transform().rotation();
    f.steer->StartMove(target, *f.mouth);
    // The start event is raised inside the call, so the count is 1 before a frame has run.
    EXPECT_EQ(starts, 1);
    EXPECT_TRUE(f.steer->IsMoveToDirection());
    // 0.28 s rounds to 17 frames, still inside the pause; the tests that look for motion wait at
    // least 0.35 s, which is 21 frames.
    seconds(0.28f);
    EXPECT_EQ(f.body->velocity(), vec3(0)) << "nothing moves during the start pause";
    EXPECT_EQ(f.root->transform().rotation(), facing);

    ASSERT_TRUE(until([&] { return f.steer->IsAlreadyOnTarget(); }, 20));
    EXPECT_LT(mouthDistance(target), 0.3f);
    // At one unit a second the fish covers about 0.017 a frame, so stopping on the first frame
    // inside 0.3 leaves the mouth well above 0.2.
    EXPECT_GT(mouthDistance(target), 0.2f) << "it stops as soon as the mouth is within reach";
    // The fish started at the origin, so the target's position doubles as the direction to it;
    // 0.95 allows about 18 degrees of error.
    EXPECT_GT(math::dot(f.root->transform().forward(), math::normalized(target)), 0.95f)
        << "it turned to face the target";
    EXPECT_EQ(f.body->velocity(), vec3(0));
    EXPECT_FALSE(f.steer->IsMoveToDirection());
    seconds(1);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(ends, 1);
    EXPECT_LT(mouthDistance(target), 0.3f) << "and stays there";
}

TEST_F(Movement, ATargetBehindTheMouthIsReachedSwimmingBackwards) {
    make();
    const vec3 target{0, 0, 0.1f}; // nearer the centre than the mouth at 0.46
    f.steer->StartMove(target, *f.mouth);
    // The mouth starts 0.36 from the target and must come within 0.3, so the fish backs up by
    // about 0.06, some four frames. The check has to fall in that short run right after the pause.
    seconds(0.35f);
    EXPECT_LT(math::dot(f.body->velocity(), f.root->transform().forward()), 0);
    ASSERT_TRUE(until([&] { return f.steer->IsAlreadyOnTarget(); }, 5));
    EXPECT_LT(mouthDistance(target), 0.3f);
    EXPECT_LT(f.root->transform().position().z, 0) << "it backed away";
    EXPECT_EQ(ends, 1);
}

TEST_F(Movement, RestartingWithinTheStartPauseNeverMovesAndKeepsTheBodysVelocity) {
    make();
    // The fixture's body has no drag or gravity, so 0.5 lasts unless the steering writes the
    // velocity. Restarting in each of the 60 frames keeps the pause from running out.
    f.body->setVelocity({0.5f, 0, 0});
    const auto facing = f.root->transform().rotation();
    for (int i = 0; i < 60; ++i) {
        f.steer->StartMove({0, 0, 5.0f + 0.01f * i}, *f.mouth);
        rt.step();
    }
    EXPECT_EQ(starts, 60);
    EXPECT_EQ(ends, 0);
    EXPECT_NEAR(f.body->velocity().x, 0.5f, 1e-4f);
    EXPECT_EQ(f.root->transform().rotation(), facing);
    EXPECT_FLOAT_EQ(f.steer->Horizontal(), 0);
}

TEST_F(Movement, AMouthAlreadyThereDrivesOneFrameThenEnds) {
    make();
    // 0.1 is already within the reach of 0.3, yet the arrival shows only after the pause and one
    // driven frame; 40 frames leave time for both.
    f.steer->StartMove(f.mouth->transform().position() + vec3(0, 0, 0.1f), *f.mouth);
    int driven = 0;
    for (int i = 0; i < 40; ++i) {
        rt.step();
        if (f.body->velocity() != vec3(0)) ++driven;
    }
    EXPECT_EQ(driven, 1);
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(f.steer->IsAlreadyOnTarget());
}

TEST_F(Movement, StandingExactlyOnTheTargetKeepsTheRotation) {
    // With the centre on the target the direction has zero length, and normalizing that could give
    // NaN. Speed 0 holds the body there, while the mouth, 0.46 ahead, is still out of reach, so
    // the move stays on.
    make({1, 2, 3}, 37, 0);
    const auto facing = f.root->transform().rotation();
    f.steer->StartMove({1, 2, 3}, *f.mouth);
    seconds(1);
    EXPECT_TRUE(finite(f.root->transform().rotation()));
    EXPECT_NEAR(math::angle(f.root->transform().rotation(), facing), 0, 1e-3f);
    EXPECT_TRUE(std::isfinite(f.steer->Horizontal()));
    EXPECT_TRUE(std::isfinite(f.steer->Vertical()));
}

TEST_F(Movement, SteeringValuesComeFromTheCrossProductOfTheFacings) {
    // Turning speed 0: the facing stays, so each value shows one step of the formula.
    const struct {
        float yaw;
        vec3 direction;
        float horizontal, vertical;
    } cases[] = {
        {0, {0.6f, 0, 0.8f}, -0.4f, 0},  // cy 0.6
        {0, {-0.6f, 0, 0.8f}, 0.4f, 0},  // cy -0.6
        {0, {1, 0, 0}, 0, 0},            // cy 1: right angles give 0
        {0, {0, 0, 1}, 0, 0},            // inside the dead band
        {90, {0.8f, 0.6f, 0}, 0, -0.4f}, // facing +X, target above: cz 0.6
    };
    // Facing +Z and heading (0.6, 0, 0.8), the cross product has y = 0.6; the value is 1 − 0.6
    // with the opposite sign, −0.4. At y = 1 the same sum gives 0.
    for (const auto& c : cases) {
        make({0, 0, 0}, c.yaw, 0, 0);
        f.steer->StartMove(c.direction * 10.0f, *f.mouth);
        seconds(0.4f);
        EXPECT_NEAR(f.steer->Horizontal(), c.horizontal, 1e-4f) << c.direction.x;
        EXPECT_NEAR(f.steer->Vertical(), c.vertical, 1e-4f) << c.direction.x;
        engine::destroy(*f.root);
        rt.step();
    }
}

TEST_F(Movement, APausedFrameSetsNoVelocityAndAnInfiniteTimeToReach) {
    make();
    f.steer->StartMove({0, 0, 6}, *f.mouth);
    seconds(0.5f);
    EXPECT_GT(f.body->velocity().z, 0);
    // Speed 60 × 1/60 s: one unit a second, so the time is the distance.
    EXPECT_NEAR(f.steer->TimeToReachTarget(),
                math::distance(f.mouth->transform().position(), {0, 0, 6}), 0.05f);
    // Velocity is speed times frame time, so a frame time of 0 stops the body, and dividing the
    // distance by it gives infinity.
    engine::Time::setSpeed(0);
    rt.step(2);
    EXPECT_EQ(f.body->velocity(), vec3(0));
    EXPECT_EQ(f.steer->TimeToReachTarget(), std::numeric_limits<float>::infinity());
    engine::Time::setSpeed(1);
}

TEST_F(Movement, StopMoveLeavesTheBodyDriftingAndRaisesNoEnd) {
    make();
    f.steer->StartMove({0, 0, 6}, *f.mouth);
    seconds(1);
    const vec3 v = f.body->velocity();
    ASSERT_GT(v.z, 0);
    f.steer->StopMove();
    EXPECT_FALSE(f.steer->IsMoveToDirection());
    EXPECT_FALSE(f.steer->IsAlreadyOnTarget());
    const float z = f.root->transform().position().z;
    seconds(1);
    // StopMove does not touch the velocity, and without drag the body coasts on at the same rate.
    // Half of v.z below leaves slack for the distance covered in one second.
    EXPECT_NEAR(f.body->velocity().z, v.z, 1e-4f);
    EXPECT_GT(f.root->transform().position().z, z + 0.5f * v.z);
    EXPECT_EQ(ends, 0);
}
