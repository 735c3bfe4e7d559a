#pragma once
// Maths in the engine's conventions: left-handed, Y up, Z forward, X right, angles in degrees.
// An Euler triple (x, y, z) is the rotation about Y by y, then X by x, then Z by z, each about
// the object's own axes: q = Ey(y) * Ex(x) * Ez(z). Vectors are rotated as q * v.
#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace engine {

using glm::quat;
using glm::vec2;
using glm::vec3;
using glm::vec4;

namespace math {

inline constexpr float Rad2Deg = 57.29578f;
inline constexpr float Deg2Rad = 0.017453292f;
inline constexpr float Epsilon = 1e-5f;

inline const vec3 Forward{0, 0, 1};
inline const vec3 Up{0, 1, 0};
inline const vec3 Right{1, 0, 0};
inline const quat Identity{1, 0, 0, 0};

quat angleAxis(float degrees, vec3 axis);
quat euler(vec3 degrees);
inline quat euler(float x, float y, float z) {
    return euler(vec3(x, y, z));
}
// Inverse of euler(); each angle in [0, 360).
vec3 euler(quat q);

// Rotation whose forward axis is `forward` and whose up axis is as close to `up` as possible.
// A zero forward gives the identity.
quat lookRotation(vec3 forward, vec3 up = Up);

quat slerp(quat a, quat b, float t); // t clamped to 0..1
quat slerpFree(quat a, quat b, float t);
quat lerp(quat a, quat b, float t); // normalised linear interpolation, t clamped
quat rotateTowards(quat from, quat to, float maxDegreesDelta);
float dot(quat a, quat b);
float angle(quat a, quat b); // degrees, 0..180
quat inverse(quat q);
quat normalize(quat q);
quat fromToRotation(vec3 from, vec3 to);

// Rotates `current` towards `target` by at most maxRadiansDelta, and changes its length
// towards the target's by at most maxMagnitudeDelta.
vec3 rotateTowards(vec3 current, vec3 target, float maxRadiansDelta, float maxMagnitudeDelta);
vec3 stepTowards(vec3 current, vec3 target, float maxDistanceDelta);
float stepTowards(float current, float target, float maxDelta);
float angle(vec3 from, vec3 to);                  // unsigned, degrees
float signedAngle(vec3 from, vec3 to, vec3 axis); // degrees, sign by the axis
vec3 lerp(vec3 a, vec3 b, float t);               // t clamped
vec3 cross(vec3 a, vec3 b);
float dot(vec3 a, vec3 b);
float magnitude(vec3 v);
vec3 normalized(vec3 v); // zero for tiny vectors
float distance(vec3 a, vec3 b);

float clamp(float value, float min, float max);
int clamp(int value, int min, int max);
float clamp01(float value);
float lerp(float a, float b, float t); // t clamped
float mixFree(float a, float b, float t);
float fractionBetween(float a, float b, float value);
float roundHalfEven(float value);
int roundToInt(float value); // half to even
float sign(float value);     // 1 for zero and positive, -1 for negative
// Remainder with the dividend's sign (5.5 rem 2 = 1.5, -5.5 rem 2 = -1.5).
float remainder(float dividend, float divisor);
float repeat(float t, float length); // always in [0, length)
float shortestAngle(float current, float target);
float lerpAngle(float a, float b, float t);
bool nearlyEqual(float a, float b);

glm::mat4 trs(vec3 position, quat rotation, vec3 scale);

} // namespace math
} // namespace engine
