#pragma once
// Scene-level physics for the app: ray casts into the colliders of the loaded scenes, and the
// gravity of their worlds. Each scene with colliders has a world of its own, stepped once per
// fixed step of the runtime (Time::physicsStep) at Stage::Physics, after the components'
// onPhysicsStep hooks.
#include "engine/core/Math.h"
#include "engine/core/Ref.h"
#include "engine/physics/PhysicsTypes.h"

#include <optional>
#include <vector>

namespace engine {

class Collider;
class PhysicsBody;
class SceneObject;

struct RayHit {
    vec3 point{0};
    vec3 normal{0}; // unit, facing the ray's origin
    float distance = 0;
    Ref<Collider> collider;
    Ref<PhysicsBody> body;   // empty for a static collider
    Ref<SceneObject> object; // the collider's object
};

class Physics {
public:
    // Transforms moved since the last step are taken into account first. `direction` need not
    // be unit length; a zero direction hits nothing.
    static std::optional<RayHit> rayCast(vec3 origin, vec3 direction, const RayQuery& query = {});
    // The nearest hit of every collider on the ray, nearest first.
    static std::vector<RayHit> rayCastAll(vec3 origin, vec3 direction, const RayQuery& query = {});

    static vec3 gravity();
    static void setGravity(vec3 gravity); // (0, -9.81, 0) unless set

    // Scenes that have a world now (tests and the inspector).
    static int worldCount();
};

} // namespace engine
