/*
 * Builds the engine's rotation, vector and scalar maths on glm, converting to radians where glm
 * and the standard trigonometry need them. Quaternion turning shares one core: slerp clamps t, the
 * quaternion rotateTowards turns a degree limit into a fraction, and both hand over to slerpFree.
 * Code that needs a direction relies on normalized giving zero for tiny vectors, or tests the
 * length itself, before it divides. Nothing is kept between calls, so no order of calls is needed.
 */
#include "engine/core/Math.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#define GLM_ENABLE_EXPERIMENTAL
#include <glm/gtx/quaternion.hpp>

namespace engine::math {

quat angleAxis(float degrees, vec3 axis) {
    return glm::angleAxis(degrees * Deg2Rad, normalized(axis));
}

// The rightmost factor acts on a vector first: Z, then X, then Y in fixed axes. euler(quat) reads
// its matrix by this order, so the two must change together.
quat euler(vec3 d) {
    return angleAxis(d.y, Up) * angleAxis(d.x, Right) * angleAxis(d.z, Forward);
}

namespace {
float wrap360(float degrees) {
    float r = std::fmod(degrees, 360.0f);
    // fmod keeps the dividend's sign: -90 stays -90 and becomes 270 here.
    if (r < 0) r += 360.0f;
    // A tiny negative such as -1e-9 plus 360 rounds to exactly 360, which must read as 0.
    return r >= 360.0f ? 0.0f : r;
}
} // namespace

vec3 euler(quat q) {
    // For M = Ry * Rx * Rz: m12 = -sin x, m02/m22 give y, m10/m11 give z (row, column).
    glm::mat3 m = glm::mat3_cast(glm::normalize(q));
    // glm indexes the column first.
    auto at = [&](int row, int col) { return m[col][row]; };
    float sx = -at(1, 2);
    // Rounding can push the sine just past 1, where asin gives NaN.
    sx = std::clamp(sx, -1.0f, 1.0f);
    float x = std::asin(sx);
    float y, z;
    // The limit is an x of about 89.7 degrees; beyond it cos x nears zero and both atan2 calls
    // would work on almost nothing but rounding error.
    if (std::abs(sx) < 0.99999f) {
        y = std::atan2(at(0, 2), at(2, 2));
        z = std::atan2(at(1, 0), at(1, 1));
    } else {
        // Gimbal lock: only y - z (or y + z) is defined; put it all in y.
        y = std::atan2(-at(2, 0), at(0, 0));
        z = 0;
    }
    return {wrap360(x * Rad2Deg), wrap360(y * Rad2Deg), wrap360(z * Rad2Deg)};
}

quat lookRotation(vec3 forward, vec3 up) {
    if (dot(forward, forward) < Epsilon * Epsilon) return Identity;
    vec3 f = glm::normalize(forward);
    vec3 r = glm::cross(up, f);
    if (dot(r, r) < 1e-12f) {
        // Up parallel to forward: pick any perpendicular right axis.
        r = glm::cross(std::abs(f.x) < 0.9f ? Right : Up, f);
    }
    r = glm::normalize(r);
    // Recomputed because `up` need not be perpendicular to forward; the matrix must have
    // perpendicular unit columns.
    vec3 u = glm::cross(f, r);
    glm::mat3 m(r, u, f); // columns
    return glm::normalize(glm::quat_cast(m));
}

quat slerpFree(quat a, quat b, float t) {
    float d = glm::dot(a, b);
    // q and -q are the same rotation; flipping one takes the shorter way round.
    if (d < 0) {
        b = -b;
        d = -d;
    }
    // Nearly equal rotations make sin(theta) almost zero, so a normalised linear blend replaces
    // the division by it.
    if (d > 0.9995f)
        return glm::normalize(quat(a.w + (b.w - a.w) * t, a.x + (b.x - a.x) * t,
                                   a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t));
    float theta = std::acos(d);
    float s = std::sin(theta);
    float wa = std::sin((1 - t) * theta) / s;
    float wb = std::sin(t * theta) / s;
    return glm::normalize(
        quat(wa * a.w + wb * b.w, wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z));
}

quat slerp(quat a, quat b, float t) {
    return slerpFree(a, b, clamp01(t));
}

quat lerp(quat a, quat b, float t) {
    t = clamp01(t);
    if (glm::dot(a, b) < 0) b = -b;
    return glm::normalize(quat(a.w + (b.w - a.w) * t, a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t,
                               a.z + (b.z - a.z) * t));
}

float dot(quat a, quat b) {
    return glm::dot(a, b);
}

float angle(quat a, quat b) {
    float d = std::min(std::abs(dot(a, b)), 1.0f);
    // The dot product gives the cosine of half the angle, hence the doubling. Angles under about
    // 0.16 degrees read as 0, which rotateTowards treats as arrived.
    return d > 1.0f - 1e-6f ? 0.0f : 2.0f * std::acos(d) * Rad2Deg;
}

quat rotateTowards(quat from, quat to, float maxDegreesDelta) {
    float a = angle(from, to);
    if (a == 0.0f) return to;
    // With 90 degrees to go and a limit of 30, t is 1/3. A negative limit gives a negative t and
    // turns away from the target.
    return slerpFree(from, to, std::min(1.0f, maxDegreesDelta / a));
}

quat inverse(quat q) {
    return glm::inverse(q);
}
quat normalize(quat q) {
    return glm::normalize(q);
}

quat fromToRotation(vec3 from, vec3 to) {
    vec3 f = normalized(from), t = normalized(to);
    if (magnitude(f) == 0 || magnitude(t) == 0) return Identity;
    return glm::rotation(f, t);
}

vec3 rotateTowards(vec3 current, vec3 target, float maxRadiansDelta, float maxMagnitudeDelta) {
    float lc = magnitude(current), lt = magnitude(target);
    if (lc > Epsilon && lt > Epsilon) {
        vec3 dc = current / lc, dt = target / lt;
        float cosA = std::clamp(glm::dot(dc, dt), -1.0f, 1.0f);
        float ang = std::acos(cosA);
        float length = stepTowards(lc, lt, maxMagnitudeDelta);
        // Almost parallel directions give no usable cross product for an axis, so take the
        // target's direction at once.
        if (ang < 1e-6f) return dt * length;
        float step = std::min(maxRadiansDelta, ang);
        vec3 axis = glm::cross(dc, dt);
        if (glm::dot(axis, axis) < 1e-12f) {
            // Opposite directions: turn about any perpendicular axis.
            axis = glm::cross(std::abs(dc.x) < 0.9f ? Right : Up, dc);
        }
        vec3 dir = glm::angleAxis(step, glm::normalize(axis)) * dc;
        return glm::normalize(dir) * length;
    }
    // A vector of almost no length has no direction to turn, so move in a straight line instead.
    return stepTowards(current, target, maxMagnitudeDelta);
}

vec3 stepTowards(vec3 current, vec3 target, float maxDistanceDelta) {
    vec3 d = target - current;
    float dist = magnitude(d);
    // The zero test matters for a negative limit, where the first test fails and d / dist would be
    // 0 / 0.
    if (dist <= maxDistanceDelta || dist == 0.0f) return target;
    return current + d / dist * maxDistanceDelta;
}

float stepTowards(float current, float target, float maxDelta) {
    if (std::abs(target - current) <= maxDelta) return target;
    return current + sign(target - current) * maxDelta;
}

float angle(vec3 from, vec3 to) {
    float denom = std::sqrt(glm::dot(from, from) * glm::dot(to, to));
    if (denom < 1e-15f) return 0;
    return std::acos(std::clamp(glm::dot(from, to) / denom, -1.0f, 1.0f)) * Rad2Deg;
}

float signedAngle(vec3 from, vec3 to, vec3 axis) {
    float a = angle(from, to);
    // Forward to Right about Up gives +90, the reverse -90.
    return glm::dot(axis, glm::cross(from, to)) < 0 ? -a : a;
}

vec3 lerp(vec3 a, vec3 b, float t) {
    return a + (b - a) * clamp01(t);
}
vec3 cross(vec3 a, vec3 b) {
    return glm::cross(a, b);
}
float dot(vec3 a, vec3 b) {
    return glm::dot(a, b);
}
float magnitude(vec3 v) {
    return std::sqrt(glm::dot(v, v));
}
vec3 normalized(vec3 v) {
    float m = magnitude(v);
    return m > Epsilon ? v / m : vec3(0);
}
float distance(vec3 a, vec3 b) {
    return magnitude(a - b);
}

float clamp(float value, float min, float max) {
    return std::max(min, std::min(max, value));
}
int clamp(int value, int min, int max) {
    return std::max(min, std::min(max, value));
}
float clamp01(float value) {
    return clamp(value, 0.0f, 1.0f);
}
float lerp(float a, float b, float t) {
    return a + (b - a) * clamp01(t);
}
float mixFree(float a, float b, float t) {
    return a + (b - a) * t;
}
float fractionBetween(float a, float b, float value) {
    // Also works downwards: a = 10, b = 0, value = 2.5 gives 0.75.
    return a == b ? 0.0f : clamp01((value - a) / (b - a));
}
float roundHalfEven(float value) {
    return std::nearbyint(value);
} // default mode: to even
int roundToInt(float value) {
    return static_cast<int>(roundHalfEven(value));
}
float sign(float value) {
    return value >= 0 ? 1.0f : -1.0f;
}
float remainder(float dividend, float divisor) {
    return std::fmod(dividend, divisor);
}
float repeat(float t, float length) {
    // floor rounds down, so negative input wraps upwards: -30 with length 360 gives 330.
    return clamp(t - std::floor(t / length) * length, 0.0f, length);
}
float shortestAngle(float current, float target) {
    float d = repeat(target - current, 360.0f);
    // From 350 to 10 gives 20, from 10 to 350 gives -20; exactly half a turn stays +180.
    return d > 180.0f ? d - 360.0f : d;
}
float lerpAngle(float a, float b, float t) {
    // The result is not wrapped: halfway from 350 to 10 is 360.
    return a + shortestAngle(a, b) * clamp01(t);
}
bool nearlyEqual(float a, float b) {
    // The tolerance is relative for large values, about 0.001 at 1000, with a fixed floor for
    // values near zero.
    return std::abs(b - a) < std::max(1e-6f * std::max(std::abs(a), std::abs(b)),
                                      std::numeric_limits<float>::epsilon() * 8);
}

glm::mat4 trs(vec3 position, quat rotation, vec3 scale) {
    glm::mat4 m = glm::mat4_cast(rotation);
    // Scaling the columns applies scale before rotation; the position comes last.
    m[0] *= scale.x;
    m[1] *= scale.y;
    m[2] *= scale.z;
    m[3] = vec4(position, 1.0f);
    return m;
}

} // namespace engine::math
