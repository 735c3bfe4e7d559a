/*
 * Holds a collider's shape, centre, overlap flag and layer, and leaves its place in the physics
 * world to PhysicsScenes, which adds it on enable and removes it on disable. The shape setters all
 * end in setShape, which stores the description and raises a dirty flag without touching the
 * world. A change of the overlap flag registers the collider again at once.
 */
#include "engine/physics/Collider.h"

#include "engine/core/SceneObject.h"
#include "engine/physics/detail/PhysicsScenes.h"

namespace engine {

using detail::PhysicsScenes;

// Subscribers and the registration stay with the original.
Collider::Collider(const Collider& other)
    : BehaviourComponent(other), _shape(other._shape), _center(other._center),
      _trigger(other._trigger), _layer(other._layer) {}

// `_world` is null unless the collider is registered, so destroying one that was never enabled
// does not reach for PhysicsScenes.
Collider::~Collider() {
    if (_world) PhysicsScenes::instance().remove(*this);
}

void Collider::onEnabled() {
    PhysicsScenes::instance().add(*this);
}

void Collider::onDisabled() {
    PhysicsScenes::instance().remove(*this);
}

void Collider::changed(bool rebuild) {
    if (rebuild) _shapeDirty = true;
}

void Collider::setShape(ShapeDesc shape) {
    _shape = std::move(shape);
    changed(true);
}

void Collider::setBox(vec3 size) {
    ShapeDesc s;
    s.kind = ShapeKind::Box;
    s.size = size;
    setShape(std::move(s));
}

void Collider::setSphere(float radius) {
    ShapeDesc s;
    s.kind = ShapeKind::Sphere;
    s.radius = radius;
    setShape(std::move(s));
}

void Collider::setCapsule(float radius, float height, int axis) {
    ShapeDesc s;
    s.kind = ShapeKind::Capsule;
    s.radius = radius;
    s.height = height;
    s.axis = axis;
    setShape(std::move(s));
}

void Collider::setMesh(std::vector<vec3> vertices, std::vector<std::uint32_t> indices) {
    ShapeDesc s;
    s.kind = ShapeKind::Mesh;
    s.vertices = std::move(vertices);
    s.indices = std::move(indices);
    setShape(std::move(s));
}

void Collider::setCenter(vec3 local) {
    _center = local; // the next sync places it
}

void Collider::setOverlapOnly(bool trigger) {
    if (trigger == _trigger) return;
    _trigger = trigger;
    PhysicsScenes::instance().readd(*this);
}

// An inherited layer is read from the object at each call, so it follows later changes of the
// object's layer.
int Collider::layer() const {
    return _layer == ObjectLayer ? sceneObject().layer() : _layer;
}

void Collider::setLayer(int layer) {
    _layer = layer;
}

} // namespace engine
