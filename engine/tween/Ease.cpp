/*
 * Maps progress from 0 to 1 onto an easing curve chosen by enumerator. ease clamps the input
 * first, so the helpers see only 0 to 1, then evaluates the curve. Most Out and InOut forms are
 * derived from the In form by mirroring, while back and elastic have their own InOut formulas.
 * Back and elastic results may leave the 0 to 1 range, so callers must not assume a bounded value.
 */
#include "engine/tween/Ease.h"

#include <cmath>
#include <numbers>

namespace engine {
namespace {

constexpr float Pi = std::numbers::pi_v<float>;
constexpr float BackOvershoot = 1.70158f;
constexpr float BackInOut = BackOvershoot * 1.525f;

// Dips to about -0.1 near t = 0.42 before rising to 1.
float inBack(float t) {
    return (BackOvershoot + 1) * t * t * t - BackOvershoot * t * t;
}

float inElastic(float t) {
    // The ends are set exactly: at t = 0 the formula would give about -0.0005.
    if (t <= 0 || t >= 1) return t <= 0 ? 0.0f : 1.0f;
    return -std::exp2(10 * t - 10) * std::sin((10 * t - 10.75f) * (2 * Pi / 3));
}

// Four arcs of one parabola. As n is d squared, the first reaches 1 at t = 1 / d; the next dips to
// 0.75 at 1.5 / d and is back at 1 at 2 / d.
float outBounce(float t) {
    constexpr float n = 7.5625f, d = 2.75f;
    if (t < 1 / d) return n * t * t;
    if (t < 2 / d) {
        t -= 1.5f / d;
        return n * t * t + 0.75f;
    }
    if (t < 2.5f / d) {
        t -= 2.25f / d;
        return n * t * t + 0.9375f;
    }
    t -= 2.625f / d;
    return n * t * t + 0.984375f;
}

float inOutOf(float (*in)(float), float t) {
    return t < 0.5f ? in(2 * t) / 2 : 1 - in(2 - 2 * t) / 2;
}

float inQuad(float t) {
    return t * t;
}
float inCubic(float t) {
    return t * t * t;
}
float inSine(float t) {
    return 1 - std::cos(t * Pi / 2);
}
float inBounce(float t) {
    return 1 - outBounce(1 - t);
}

float inOutBack(float t) {
    // The back curve's overshoot is widened for the two-halved form.
    float u = 2 * t;
    if (t < 0.5f) return u * u * ((BackInOut + 1) * u - BackInOut) / 2;
    u -= 2;
    return (u * u * ((BackInOut + 1) * u + BackInOut) + 2) / 2;
}

float inOutElastic(float t) {
    if (t <= 0 || t >= 1) return t <= 0 ? 0.0f : 1.0f;
    const float c = 2 * Pi / 4.5f;
    // Both halves give 0.5 at t = 0.5, where the sine is -1, so there is no jump.
    if (t < 0.5f) return -(std::exp2(20 * t - 10) * std::sin((20 * t - 11.125f) * c)) / 2;
    return std::exp2(-20 * t + 10) * std::sin((20 * t - 11.125f) * c) / 2 + 1;
}

} // namespace

float ease(Ease curve, float t) {
    if (!(t > 0)) t = 0; // NaN too
    if (t > 1) t = 1;
    switch (curve) {
    case Ease::Linear:
        return t;
    case Ease::InQuad:
        return inQuad(t);
    case Ease::OutQuad:
        return 1 - inQuad(1 - t);
    case Ease::InOutQuad:
        return inOutOf(inQuad, t);
    case Ease::InCubic:
        return inCubic(t);
    case Ease::OutCubic:
        return 1 - inCubic(1 - t);
    case Ease::InOutCubic:
        return inOutOf(inCubic, t);
    case Ease::InSine:
        return inSine(t);
    case Ease::OutSine:
        // The same mirror as the other Out curves, 1 - inSine(1 - t), simplified.
        return std::sin(t * Pi / 2);
    case Ease::InOutSine:
        return -(std::cos(Pi * t) - 1) / 2;
    case Ease::InBack:
        return inBack(t);
    case Ease::OutBack:
        return 1 - inBack(1 - t);
    case Ease::InOutBack:
        return inOutBack(t);
    case Ease::InElastic:
        return inElastic(t);
    case Ease::OutElastic:
        return 1 - inElastic(1 - t);
    case Ease::InOutElastic:
        return inOutElastic(t);
    case Ease::InBounce:
        return inBounce(t);
    case Ease::OutBounce:
        return outBounce(t);
    case Ease::InOutBounce:
        return inOutOf(inBounce, t);
    }
    // Reached only by a value outside the enumerators, which then acts as Linear.
    return t;
}

std::string_view easeName(Ease curve) {
    // The order must follow the enumerators' values, since the curve is used as the index.
    static constexpr std::string_view names[] = {
        "Linear",       "InQuad",     "OutQuad",   "InOutQuad",  "InCubic",
        "OutCubic",     "InOutCubic", "InSine",    "OutSine",    "InOutSine",
        "InBack",       "OutBack",    "InOutBack", "InElastic",  "OutElastic",
        "InOutElastic", "InBounce",   "OutBounce", "InOutBounce"};
    auto i = static_cast<std::size_t>(curve);
    return i < std::size(names) ? names[i] : "?";
}

} // namespace engine
