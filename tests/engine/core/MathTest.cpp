/*
 * Checks rotation, vector, rounding and random helpers against hand-worked values. The first tests
 * fix the conventions that the later ones lean on: rotation order, handedness and angles in
 * degrees. Rotations are compared by the angle between them, not by component, because two
 * different quaternions can stand for the same turn.
 */
#include "engine/core/Math.h"
#include "engine/core/Random.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace engine;
using namespace engine::math;

namespace {
void expectNear(vec3 a, vec3 b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}
void expectSameRotation(quat a, quat b, float eps = 1e-4f) {
    // The angle is in degrees, so the default tolerance allows 0.01 degrees.
    EXPECT_NEAR(angle(a, b), 0, eps * 100);
}
} // namespace

TEST(Math, EulerIsYThenXThenZAboutOwnAxes) {
    // Ey(y) * Ex(x) * Ez(z), checked against separately built axis rotations.
    const vec3 cases[] = {{30, 0, 0},   {0, 45, 0},     {0, 0, 60},
                          {10, 20, 30}, {-90, 180, 45}, {90, 180, 180}};
    for (vec3 e : cases) {
        quat expected = angleAxis(e.y, Up) * angleAxis(e.x, Right) * angleAxis(e.z, Forward);
        expectSameRotation(euler(e), expected);
        // Goes to angles and back and compares rotations, not angles: with x at 90 or -90, several
        // angle triples describe the same turn.
        expectSameRotation(euler(euler(euler(e))), euler(e));
    }
    // Left-handed, Y up: turning 90° about Y takes forward to right; +x pitches forward down.
    expectNear(euler({0, 90, 0}) * Forward, Right);
    expectNear(euler({90, 0, 0}) * Forward, -Up);
    expectNear(euler({0, 0, 90}) * Right, Up);
    expectNear(euler(euler({10, 20, 30})), {10, 20, 30});
    // Angles read back from a quaternion are not negative here: -90 returns as 270.
    expectNear(euler(euler({-90, 0, 0})), {270, 0, 0}, 1e-2f);
}

TEST(Math, AttitudeCorrectionPieces) {
    // The camera container holds Ey(-cal) * Ey(180)*Ex(90)*Ez(180) * A * Ez(180):
    // turning by Ez(180) about own axes, then by euler(90,180,180) and Ey(-cal) about the world.
    const quat a = euler({12, 34, 56});
    const float cal = 25;
    quat c = a;
    c = c * angleAxis(180, Forward); // own axes: right-multiply
    c = euler({90, 180, 180}) * c;   // world axes: left-multiply
    c = angleAxis(-cal, Up) * c;
    quat expected = angleAxis(-cal, Up) * angleAxis(180, Up) * angleAxis(90, Right) *
                    angleAxis(180, Forward) * a * angleAxis(180, Forward);
    expectSameRotation(c, expected);
    // Slerp with the smoothing factor 0.01 moves 1% of the angle.
    quat from = Identity, to = angleAxis(40, Up);
    EXPECT_NEAR(angle(from, slerp(from, to, 0.01f)), 0.4f, 1e-3f);
}

TEST(Math, SmoothedRotationClosesAbout4Point9PercentPerFrameAt60Fps) {
    // w = min(1, (angle/slack)^2) * tension with slack 5 and tension 0.95: full weight at >= 5°.
    auto factor = [](float degrees) {
        float s = degrees / 5.0f;
        float w = std::min(1.0f, s * s) * 0.95f;
        return 1.0f - std::pow(1.0f - w, 1.0f / 60.0f);
    };
    const quat target = Identity;
    for (float start : {5.0f, 30.0f}) {
        quat q = angleAxis(start, Up);
        float a = angle(q, target);
        quat next = slerp(q, target, factor(a));
        // Slerp by a factor closes that share of the angle, so 5 and 30 degrees shrink by the same
        // fraction once the weight is capped.
        EXPECT_NEAR(1.0f - angle(next, target) / a, 1.0f - std::pow(0.05f, 1.0f / 60.0f), 1e-3f);
    }
    EXPECT_NEAR(factor(5.0f), 0.0487f, 1e-4f);
    EXPECT_NEAR(factor(2.5f), 0.0045f, 1e-4f);
}

TEST(Math, QuaternionDotAndAngle) {
    quat a = angleAxis(30, Up), b = angleAxis(100, Up);
    EXPECT_NEAR(angle(a, b), 70, 1e-3);
    EXPECT_NEAR(std::abs(dot(a, -a)), 1, 1e-6) << "q and -q are the same rotation";
    EXPECT_NEAR(angle(a, -a), 0, 1e-3);
    EXPECT_NEAR(dot(Identity, angleAxis(180, Up)), 0, 1e-6);
}

TEST(Math, CrossProductSteeringExample) {
    const vec3 a(0, 0, 1), b(0.6f, 0, 0.8f);
    vec3 c = cross(a, b);
    // cy = a.z*b.x - a.x*b.z, cz = a.x*b.y - a.y*b.x
    EXPECT_NEAR(c.y, 0.6f, 1e-6);
    EXPECT_NEAR(c.z, 0.0f, 1e-6);
    // With c.y = 0.6 this is -1 * (1 - 0.6) = -0.4.
    EXPECT_NEAR(-sign(c.y) * (1 - std::abs(c.y)), -0.4f, 1e-6);
    // Facing the look rotation of a direction gives that direction.
    expectNear(lookRotation(b) * Forward, b);
}

TEST(Math, LookRotationKeepsUpwardAndHandlesDegenerateInput) {
    quat q = lookRotation({1, 0, 0});
    expectNear(q * Forward, {1, 0, 0});
    expectNear(q * Up, Up);
    expectNear(lookRotation({0, 0, 1}, {0, -1, 0}) * Up, {0, -1, 0});
    // A zero direction has no heading to follow and gives the identity rotation.
    expectSameRotation(lookRotation({0, 0, 0}), Identity);
    expectNear(lookRotation({0, 1, 0}) * Forward, {0, 1, 0}); // forward parallel to up
}

TEST(Math, SlerpClampsItsFactor) {
    quat a = Identity, b = angleAxis(90, Up);
    expectSameRotation(slerp(a, b, 2.0f), b);
    expectSameRotation(slerp(a, b, -1.0f), a);
    EXPECT_NEAR(angle(a, slerp(a, b, 0.5f)), 45, 1e-3);
}

TEST(Math, RotateTowardsAndMoveTowards) {
    // The vector form takes its limit in radians, the quaternion form at the end of this test in
    // degrees.
    vec3 r = rotateTowards({0, 0, 1}, {1, 0, 0}, 30 * Deg2Rad, 0);
    EXPECT_NEAR(angle(r, {0, 0, 1}), 30, 1e-3);
    EXPECT_NEAR(magnitude(r), 1, 1e-5);
    // Ten radians is more than the 90 degrees needed, so the direction is reached. Length has its
    // own limit and grows from 1 to 1.5 on the way to 3.
    vec3 longer = rotateTowards({0, 0, 1}, {3, 0, 0}, 10, 0.5f); // angle reached, length +0.5
    expectNear(longer, {1.5f, 0, 0});
    expectNear(stepTowards(vec3(0), {10, 0, 0}, 3), {3, 0, 0});
    expectNear(stepTowards(vec3(0), {1, 0, 0}, 3), {1, 0, 0});
    EXPECT_FLOAT_EQ(stepTowards(5.0f, 0.0f, 2.0f), 3.0f);
    expectSameRotation(rotateTowards(Identity, angleAxis(90, Up), 30), angleAxis(30, Up));
}

TEST(Math, RoundingClampAndRemainder) {
    const struct {
        float in, out;
    } rounds[] = {{2.5f, 2}, {7.5f, 8}, {0.5f, 0}, {1.5f, 2}, {-2.5f, -2}, {2.4f, 2}, {2.6f, 3}};
    for (auto c : rounds)
        EXPECT_EQ(roundHalfEven(c.in), c.out) << c.in;
    EXPECT_EQ(roundToInt(0.25f * 10), 2);
    EXPECT_EQ(roundToInt(0.75f * 10), 8);
    EXPECT_EQ(clamp01(-1), 0);
    EXPECT_EQ(clamp01(0.3f), 0.3f);
    EXPECT_EQ(clamp01(2), 1);
    EXPECT_FLOAT_EQ(remainder(5.5f, 2), 1.5f);
    // The remainder takes the sign of the dividend and ignores that of the divisor, whereas repeat
    // wraps -1 into the range as 359.
    EXPECT_FLOAT_EQ(remainder(-5.5f, 2), -1.5f);
    EXPECT_FLOAT_EQ(remainder(5.5f, -2), 1.5f);
    EXPECT_FLOAT_EQ(repeat(-1, 360), 359);
    // The plain difference is -340; the short way across zero is 20.
    EXPECT_FLOAT_EQ(shortestAngle(350, 10), 20);
}

TEST(Random, SeededRangesRespectTheirBounds) {
    Random::seed(42);
    bool sawMin = false;
    for (int i = 0; i < 2000; ++i) {
        int v = Random::range(0, 3);
        ASSERT_GE(v, 0);
        ASSERT_LT(v, 3) << "the upper bound is excluded";
        sawMin |= v == 0;
        float f = Random::range(-1.0f, 1.0f);
        ASSERT_GE(f, -1.0f);
        ASSERT_LE(f, 1.0f);
    }
    EXPECT_TRUE(sawMin);
    // An empty range returns its bound, even though the integer form otherwise excludes the upper
    // one.
    EXPECT_EQ(Random::range(4, 4), 4);
    EXPECT_EQ(Random::range(2.0f, 2.0f), 2.0f);
    Random::seed(7);
    int first = Random::range(0, 1000000);
    // Seeding again with the same value must restart the same sequence.
    Random::seed(7);
    EXPECT_EQ(Random::range(0, 1000000), first);
}
