// Sampling of clip channels: linear, step and cubic-spline keys, rotations, ends.
#include "engine/animation/AnimationClip.h"

#include <gtest/gtest.h>

using namespace engine;

namespace {

// Builds small clip channels by hand and checks what sampling returns between, on and outside
// their keys. The helper does no checking, so it can also make malformed channels for the clip to
// refuse. Sampling is tested directly on channels, while a clip is needed only for acceptance and
// duration.
ClipChannel channel(Interpolation mode, std::vector<float> times, std::vector<vec4> values,
                    ClipProperty property = ClipProperty::Translation) {
    ClipChannel c;
    c.interpolation = mode;
    c.property = property;
    c.times = std::move(times);
    c.values = std::move(values);
    return c;
}

} // namespace

TEST(AnimationClip, SamplesEachInterpolationBetweenAndBeyondItsKeys) {
    const vec4 a(0, 0, 0, 0), b(2, 4, 0, 0), zero(0);
    const auto linear = channel(Interpolation::Linear, {1, 2}, {a, b});
    const auto step = channel(Interpolation::Step, {1, 2}, {a, b});
    // Zero tangents make the Hermite curve a smoothstep: 0.5 at the middle, 0.15625 at a quarter.
    const auto cubic = channel(Interpolation::CubicSpline, {1, 2}, {zero, a, zero, zero, b, zero});
    // Times before the first or after the last key hold the nearest value, as at 0 and 9. Step
    // changes on the key itself: 1.99 gives 0, 2.0 gives 2. The cubic channel stores three values
    // per key, in-tangent, value and out-tangent, and at a quarter of the span gives 0.15625 × 2 =
    // 0.3125.
    struct Case {
        const ClipChannel* c;
        float time;
        float x;
    } cases[] = {
        {&linear, 0.0f, 0}, {&linear, 1.25f, 0.5f}, {&linear, 1.5f, 1}, {&linear, 9.0f, 2},
        {&step, 1.99f, 0},  {&step, 2.0f, 2},       {&cubic, 1.5f, 1},  {&cubic, 1.25f, 0.3125f},
    };
    for (auto& c : cases)
        EXPECT_NEAR(AnimationClip::sample(*c.c, c.time).x, c.x, 1e-4f) << "time " << c.time;

    // Cubic tangents count per second of the key span: an out-tangent of 1 over a span of 2.
    const auto sloped =
        channel(Interpolation::CubicSpline, {0, 2}, {zero, a, vec4(1, 0, 0, 0), zero, a, zero});
    EXPECT_NEAR(AnimationClip::sample(sloped, 1.0f).x, 0.25f, 1e-4f); // (u - 2u² + u³)·2 at u = ½
}

TEST(AnimationClip, RotationsTurnTheShortWayAndComeBackNormalised) {
    const quat from = math::angleAxis(0, math::Up), to = math::angleAxis(90, math::Up);
    auto c = channel(Interpolation::Linear, {0, 1},
                     {vec4(from.x, from.y, from.z, from.w), vec4(to.x, to.y, to.z, to.w)},
                     ClipProperty::Rotation);
    vec4 mid = AnimationClip::sample(c, 0.5f);
    // Channels store x, y, z, w, but the quat constructor takes w first.
    quat q(mid.w, mid.x, mid.y, mid.z);
    // A plain average of the two quaternions would have length cos 22.5°, about 0.92, so this
    // fails without normalising.
    EXPECT_NEAR(glm::length(mid), 1.0f, 1e-5f);
    EXPECT_NEAR(math::angle(q, math::angleAxis(45, math::Up)), 0.0f, 0.05f);
}

TEST(AnimationClip, RefusesChannelsWhoseKeysDoNotFit) {
    AnimationClip clip("c");
    // Refused in turn: fewer values than keys, times that run backwards, a cubic channel without
    // three values per key, and an empty one.
    EXPECT_FALSE(clip.addChannel(channel(Interpolation::Linear, {0, 1}, {vec4(0)})));
    EXPECT_FALSE(clip.addChannel(channel(Interpolation::Linear, {1, 0}, {vec4(0), vec4(1)})));
    EXPECT_FALSE(clip.addChannel(channel(Interpolation::CubicSpline, {0, 1}, {vec4(0), vec4(1)})));
    EXPECT_FALSE(clip.addChannel(channel(Interpolation::Linear, {}, {})));
    EXPECT_TRUE(clip.addChannel(channel(Interpolation::Step, {0, 3}, {vec4(0), vec4(1)})));
    EXPECT_EQ(clip.channels().size(), 1u);
    // The duration is the last key time of the accepted channel; the refused ones leave no trace.
    EXPECT_FLOAT_EQ(clip.duration(), 3);
}
