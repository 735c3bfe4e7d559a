#pragma once
// A rigid-body world: bodies, colliders, a fixed step, ray casts and trigger overlaps. The
// backend stays behind a pimpl; everything here is in the engine's left-handed, Y-up
// conventions, with angular velocities in degrees per second.
//
// A body is moved by the simulation (dynamic) or only by its owner (kinematic). Colliders
// belong to a body, or stand alone as static geometry. Trigger overlaps are found by each step
// and reported as Enter (first step), Stay (each further step) and Exit (first step apart).
#include "engine/physics/PhysicsTypes.h"

#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace engine {

class PhysicsWorld {
public:
    PhysicsWorld();
    ~PhysicsWorld();
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    vec3 gravity() const;
    void setGravity(vec3 gravity); // (0, -9.81, 0) on creation

    BodyId addBody(const BodySettings& settings, const Pose& pose);
    // Its colliders go with it.
    void removeBody(BodyId body);
    bool hasBody(BodyId body) const;
    const BodySettings& settings(BodyId body) const;
    void setSettings(BodyId body, const BodySettings& settings);

    Pose pose(BodyId body) const;
    // Puts the body at `pose` now, keeping its velocity.
    void teleport(BodyId body, const Pose& pose);
    // Kinematic bodies: reach `pose` by the end of the next step, pushing what is in the way.
    void moveKinematic(BodyId body, const Pose& pose);

    // At rest and left out of the step until something touches, teleports or drives it. A body
    // whose velocity was ever set, and a kinematic one, never sleeps.
    bool isSleeping(BodyId body) const;

    vec3 velocity(BodyId body) const;
    // Locked axes keep their zero. Ignored for kinematic bodies, which move by their pose.
    void setVelocity(BodyId body, vec3 velocity);
    vec3 angularVelocity(BodyId body) const; // degrees per second, about world axes
    void setAngularVelocity(BodyId body, vec3 degreesPerSecond);

    // body None: a static collider, its pose in the world.
    ColliderId addCollider(BodyId body, const ColliderDesc& desc);
    void removeCollider(ColliderId collider);
    bool hasCollider(ColliderId collider) const;
    BodyId bodyOf(ColliderId collider) const;
    // Relative to its body, or in the world for a static collider.
    void setColliderPose(ColliderId collider, const Pose& pose);
    void setColliderShape(ColliderId collider, const ShapeDesc& shape);
    void setColliderLayer(ColliderId collider, int layer);

    // One step of `seconds`, then the trigger events of that step.
    void step(float seconds);
    std::span<const OverlapEvent> triggerEvents() const;

    // `direction` need not be unit length; a zero direction hits nothing.
    std::optional<WorldRayHit> rayCast(vec3 origin, vec3 direction,
                                       const RayQuery& query = {}) const;
    // The nearest hit of every collider on the ray, nearest first.
    std::vector<WorldRayHit> rayCastAll(vec3 origin, vec3 direction,
                                        const RayQuery& query = {}) const;

    std::size_t bodyCount() const;
    std::size_t colliderCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

} // namespace engine
