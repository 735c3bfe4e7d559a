/*
 * Pins the easing function to hand-computed values and to the symmetry between the in, out and
 * in-out forms of a curve, then checks the tween that moves a value along such a curve. ease()
 * gets bare times, some outside 0 to 1, while ValueTween gets time steps and turns their running
 * total into a position on its curve. Each ValueTween expectation builds on the advances before
 * it, so their order matters.
 */
#include "engine/tween/Ease.h"
#include "engine/tween/ValueTween.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace engine;

namespace {
// A curve missing from this list skips the end point, clamping and NaN checks without any failure.
const Ease AllCurves[] = {Ease::Linear,    Ease::InQuad,    Ease::OutQuad,    Ease::InOutQuad,
                          Ease::InCubic,   Ease::OutCubic,  Ease::InOutCubic, Ease::InSine,
                          Ease::OutSine,   Ease::InOutSine, Ease::InBack,     Ease::OutBack,
                          Ease::InOutBack, Ease::InElastic, Ease::OutElastic, Ease::InOutElastic,
                          Ease::InBounce,  Ease::OutBounce, Ease::InOutBounce};
}

TEST(Ease, CurvesGiveTheirWorkedValues) {
    // Worked by hand from the curves' definitions.
    struct Case {
        Ease curve;
        // The four OutBounce times fall one in each arc, with borders at 1/2.75, 2/2.75 and
        // 2.5/2.75. InOutBack is not InBack at half size: InBack(0.5) / 2 would be about -0.0438,
        // not -0.0997.
        float t, expect;
    } cases[] = {
        {Ease::Linear, 0.3f, 0.3f},
        {Ease::InQuad, 0.5f, 0.25f},
        {Ease::OutQuad, 0.5f, 0.75f},
        {Ease::InOutQuad, 0.25f, 0.125f},
        {Ease::InOutQuad, 0.75f, 0.875f},
        {Ease::InCubic, 0.5f, 0.125f},
        {Ease::OutCubic, 0.5f, 0.875f},
        {Ease::InOutCubic, 0.25f, 0.0625f},
        {Ease::InOutCubic, 0.75f, 0.9375f},
        {Ease::InSine, 0.5f, 1 - std::sqrt(0.5f)},
        {Ease::OutSine, 0.5f, std::sqrt(0.5f)},
        {Ease::InOutSine, 0.25f, (1 - std::sqrt(0.5f)) / 2},
        {Ease::InBack, 0.5f, -0.0876975f}, // 2.70158 / 8 - 1.70158 / 4
        {Ease::OutBack, 0.5f, 1.0876975f},
        {Ease::InOutBack, 0.25f, -0.0996818f}, // overshoot 1.70158 * 1.525
        {Ease::InElastic, 0.5f, -0.015625f},   // -2^-5 * sin(pi / 6)
        {Ease::OutElastic, 0.5f, 1.015625f},
        {Ease::InOutElastic, 0.25f, 0.0119694f},
        {Ease::OutBounce, 0.2f, 0.3025f}, // first arc: 7.5625 t^2
        {Ease::OutBounce, 0.5f, 0.765625f},
        {Ease::OutBounce, 0.8f, 0.94f},
        {Ease::OutBounce, 0.95f, 0.9845313f},
        {Ease::InBounce, 0.5f, 0.234375f},
        {Ease::InOutBounce, 0.25f, 0.1171875f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(ease(c.curve, c.t), c.expect, 1e-5f) << easeName(c.curve) << " at " << c.t;
}

TEST(Ease, EveryCurveRunsFromZeroToOneAndTheHalvesMirror) {
    // The column order is in, out, in-out; the checks below index by it. Linear has no such
    // partners.
    const Ease pairs[][3] = {
        {Ease::InQuad, Ease::OutQuad, Ease::InOutQuad},
        {Ease::InCubic, Ease::OutCubic, Ease::InOutCubic},
        {Ease::InSine, Ease::OutSine, Ease::InOutSine},
        {Ease::InBack, Ease::OutBack, Ease::InOutBack},
        {Ease::InElastic, Ease::OutElastic, Ease::InOutElastic},
        {Ease::InBounce, Ease::OutBounce, Ease::InOutBounce},
    };
    for (Ease c : AllCurves) {
        // The usual elastic formula leaves about -2^-11 at t = 0, which this comparison would
        // reject, so the ends must be exact.
        EXPECT_FLOAT_EQ(ease(c, 0), 0) << easeName(c);
        EXPECT_FLOAT_EQ(ease(c, 1), 1) << easeName(c);
        EXPECT_FLOAT_EQ(ease(c, -2), 0) << easeName(c) << ": clamped below";
        EXPECT_FLOAT_EQ(ease(c, 3), 1) << easeName(c) << ": clamped above";
        EXPECT_FLOAT_EQ(ease(c, std::nanf("")), 0) << easeName(c) << ": NaN counts as 0";
    }
    for (auto& p : pairs) {
        EXPECT_NEAR(ease(p[2], 0.5f), 0.5f, 1e-6f) << easeName(p[2]);
        for (float t : {0.1f, 0.33f, 0.6f, 0.9f}) {
            // For the quads at t = 0.1: OutQuad gives 0.19, and 1 - InQuad(0.9) = 1 - 0.81.
            EXPECT_NEAR(ease(p[1], t), 1 - ease(p[0], 1 - t), 1e-5f) << easeName(p[1]) << " " << t;
            EXPECT_NEAR(ease(p[2], 1 - t), 1 - ease(p[2], t), 1e-5f) << easeName(p[2]) << " " << t;
        }
    }
}

TEST(ValueTween, MovesAlongItsCurveAndLandsExactlyOnTheEnd) {
    ValueTween<float> t(2, 10, 1, Ease::InQuad);
    EXPECT_FALSE(t.done());
    EXPECT_FLOAT_EQ(t.value(), 2);
    EXPECT_FLOAT_EQ(t.advance(0.5f), 4); // 2 + 8 * 0.25
    EXPECT_FLOAT_EQ(t.advance(-1), 4) << "negative time is no time";
    // The total is now 1.2 s of a 1 s tween; the surplus must not carry the value past 10.
    EXPECT_FLOAT_EQ(t.advance(0.7f), 10);
    EXPECT_TRUE(t.done());
    EXPECT_FLOAT_EQ(t.progress(), 1);

    ValueTween<vec3> back(vec3(0), vec3(1, 2, 3), 1, Ease::OutBack);
    vec3 mid = back.advance(0.5f);
    EXPECT_NEAR(mid.z, 3 * 1.0876975f, 1e-4f) << "overshoots past the end on the way";

    ValueTween<quat> turn(math::Identity, math::angleAxis(90, math::Up), 2);
    EXPECT_NEAR(math::angle(turn.advance(1), math::angleAxis(45, math::Up)), 0, 1e-3f);

    // Without a positive duration, elapsed / duration has no usable value, so the first advance
    // must finish the tween, even one of zero seconds.
    for (float d : {0.0f, -1.0f}) {
        ValueTween<float> now(1, 5, d);
        EXPECT_FALSE(now.done()) << "not before its first advance";
        EXPECT_FLOAT_EQ(now.advance(0), 5);
        EXPECT_TRUE(now.done());
    }
}
