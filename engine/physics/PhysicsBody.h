#pragma once
// A rigid body on a scene object. Its colliders are the Collider components on its object and on
// descendants that have no body of their own. The body and the object's Transform stay in step
// both ways: after every physics step a simulated body writes its pose to the Transform; a
// Transform moved by anything else moves the body before the next step or ray cast (a dynamic
// body is teleported there, keeping its velocity; a kinematic one travels there over the step,
// pushing what is in the way).
#include "engine/core/Component.h"
#include "engine/physics/PhysicsTypes.h"

namespace engine {

namespace detail {
class PhysicsScenes;
struct SceneWorld;
} // namespace detail

class PhysicsBody : public BehaviourComponent<PhysicsBody> {
public:
    PhysicsBody() = default;
    PhysicsBody(const PhysicsBody& other);
    ~PhysicsBody() override;

    const BodySettings& settings() const { return _settings; }
    void setSettings(const BodySettings& settings);

    float mass() const { return _settings.mass; }
    void setMass(float kilograms);
    float drag() const { return _settings.drag; }
    void setDrag(float drag);
    float angularDrag() const { return _settings.angularDrag; }
    void setAngularDrag(float drag);
    bool useGravity() const { return _settings.useGravity; }
    void setUseGravity(bool use);
    bool kinematic() const { return _settings.kinematic; }
    void setKinematic(bool kinematic);
    std::uint8_t lockedPosition() const { return _settings.lockPosition; } // AxisBits
    void setLockedPosition(std::uint8_t axes);
    std::uint8_t lockedRotation() const { return _settings.lockRotation; } // AxisBits
    void setLockedRotation(std::uint8_t axes);

    // At rest and left out of the step until something touches, moves or drives it.
    bool isSleeping() const;

    // World units per second. Kept while the body is not live and applied when it becomes so.
    vec3 velocity() const;
    void setVelocity(vec3 velocity);
    // Degrees per second about the world axes.
    vec3 angularVelocity() const;
    void setAngularVelocity(vec3 degreesPerSecond);

protected:
    void onEnabled() override;
    void onDisabled() override;

private:
    friend class detail::PhysicsScenes;

    BodySettings _settings;
    vec3 _velocity{0};
    vec3 _angularVelocity{0};
    // Registration in its scene's world: never copied.
    detail::SceneWorld* _world = nullptr;
    BodyId _id = BodyId::None;
    Pose _last; // the Transform's world pose when the body last matched it
};

} // namespace engine
