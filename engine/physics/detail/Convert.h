#pragma once
// Engine (left-handed, Y up, Z forward) to the backend's right-handed frame: mirror Z.
// Points and true vectors flip z; a rotation's quaternion flips x and y (a mirror turns the
// rotation axis into its mirror image and reverses the sense); angular velocities, being axial,
// do the same. A triangle's winding reverses, so that its normal keeps facing the same side.
#include "engine/core/Math.h"

#include <LinearMath/btQuaternion.h>
#include <LinearMath/btTransform.h>
#include <LinearMath/btVector3.h>

namespace engine::detail {

inline btVector3 toBullet(vec3 v) {
    return {v.x, v.y, -v.z};
}
inline vec3 fromBullet(const btVector3& v) {
    return {v.x(), v.y(), -v.z()};
}
inline btQuaternion toBullet(quat q) {
    return {-q.x, -q.y, q.z, q.w};
}
inline quat fromBullet(const btQuaternion& q) {
    return math::normalize(quat(q.w(), -q.x(), -q.y(), q.z()));
}
inline btVector3 angularToBullet(vec3 degreesPerSecond) {
    vec3 r = degreesPerSecond * math::Deg2Rad;
    return {-r.x, -r.y, r.z};
}
inline vec3 angularFromBullet(const btVector3& radiansPerSecond) {
    return vec3(-radiansPerSecond.x(), -radiansPerSecond.y(), radiansPerSecond.z()) * math::Rad2Deg;
}
inline btTransform toBullet(vec3 position, quat rotation) {
    return btTransform(toBullet(rotation), toBullet(position));
}

} // namespace engine::detail
