/*
 * Keeps a body's settings and velocities on the component and passes them on to its world while it
 * is registered there. Each single-value setter copies the whole settings record, changes one
 * field and goes through setSettings, the one place that tells PhysicsScenes. Without a world the
 * velocities come from the stored fields.
 */
#include "engine/physics/PhysicsBody.h"

#include "engine/physics/detail/PhysicsScenes.h"

namespace engine {

using detail::PhysicsScenes;

// The velocities are read through the getters, so a copy of a live body starts with the speed the
// simulation has reached, not with the one last set.
PhysicsBody::PhysicsBody(const PhysicsBody& other)
    : BehaviourComponent(other), _settings(other._settings), _velocity(other.velocity()),
      _angularVelocity(other.angularVelocity()) {}

PhysicsBody::~PhysicsBody() {
    if (_world) PhysicsScenes::instance().remove(*this);
}

void PhysicsBody::onEnabled() {
    PhysicsScenes::instance().add(*this);
}

void PhysicsBody::onDisabled() {
    PhysicsScenes::instance().remove(*this);
}

void PhysicsBody::setSettings(const BodySettings& settings) {
    _settings = settings;
    PhysicsScenes::instance().settingsChanged(*this);
}

void PhysicsBody::setMass(float kilograms) {
    BodySettings s = _settings;
    s.mass = kilograms;
    setSettings(s);
}

void PhysicsBody::setDrag(float drag) {
    BodySettings s = _settings;
    s.drag = drag;
    setSettings(s);
}

void PhysicsBody::setAngularDrag(float drag) {
    BodySettings s = _settings;
    s.angularDrag = drag;
    setSettings(s);
}

void PhysicsBody::setUseGravity(bool use) {
    BodySettings s = _settings;
    s.useGravity = use;
    setSettings(s);
}

void PhysicsBody::setKinematic(bool kinematic) {
    BodySettings s = _settings;
    s.kinematic = kinematic;
    setSettings(s);
}

void PhysicsBody::setLockedPosition(std::uint8_t axes) {
    BodySettings s = _settings;
    s.lockPosition = axes;
    setSettings(s);
}

void PhysicsBody::setLockedRotation(std::uint8_t axes) {
    BodySettings s = _settings;
    s.lockRotation = axes;
    setSettings(s);
}

// A body without a world counts as awake.
bool PhysicsBody::isSleeping() const {
    return _world && _world->world.isSleeping(_id);
}

vec3 PhysicsBody::velocity() const {
    return _world ? _world->world.velocity(_id) : _velocity;
}

// The value is stored in both places: the field holds what was asked for, while velocity() on a
// live body returns the simulated value, which drag, gravity and contacts change.
void PhysicsBody::setVelocity(vec3 velocity) {
    _velocity = velocity;
    if (_world) _world->world.setVelocity(_id, velocity);
}

vec3 PhysicsBody::angularVelocity() const {
    return _world ? _world->world.angularVelocity(_id) : _angularVelocity;
}

void PhysicsBody::setAngularVelocity(vec3 degreesPerSecond) {
    _angularVelocity = degreesPerSecond;
    if (_world) _world->world.setAngularVelocity(_id, degreesPerSecond);
}

} // namespace engine
