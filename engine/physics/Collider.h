#pragma once
// The shape of a scene object for contacts, overlaps and ray casts: a box, sphere, capsule or
// triangle mesh in the object's local space (scaled by its world scale), offset by `center`.
// It belongs to the nearest PhysicsBody on its object or above it; without one it is static.
// An overlap-only collider pushes nothing and reports overlaps through its three subscriber lists,
// raised after the physics step that found them (on both colliders of the pair).
#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/physics/PhysicsTypes.h"

namespace engine {

class PhysicsBody;

namespace detail {
class PhysicsScenes;
struct SceneWorld;
} // namespace detail

class Collider : public BehaviourComponent<Collider> {
public:
    Collider() = default; // a unit box
    Collider(const Collider& other);
    ~Collider() override;

    static constexpr int ObjectLayer = -1;

    const ShapeDesc& shape() const { return _shape; }
    void setShape(ShapeDesc shape);
    void setBox(vec3 size);
    void setSphere(float radius);
    // `axis` 0 X, 1 Y, 2 Z; height end to end.
    void setCapsule(float radius, float height, int axis = 1);
    void setMesh(std::vector<vec3> vertices, std::vector<std::uint32_t> indices);

    vec3 center() const { return _center; }
    void setCenter(vec3 local);
    bool overlapOnly() const { return _trigger; }
    void setOverlapOnly(bool trigger);
    // Its own layer, or (ObjectLayer) its object's.
    int layer() const;
    void setLayer(int layer);

    // The body it belongs to while live, else nullptr.
    PhysicsBody* body() const { return _attached; }

    Event<Collider&> overlapBegan;
    Event<Collider&> overlapContinues;
    Event<Collider&> overlapEnded;

protected:
    void onEnabled() override;
    void onDisabled() override;

private:
    friend class detail::PhysicsScenes;
    void changed(bool rebuild);

    ShapeDesc _shape;
    vec3 _center{0};
    bool _trigger = false;
    int _layer = ObjectLayer;
    // Registration in its scene's world: never copied.
    detail::SceneWorld* _world = nullptr;
    ColliderId _id = ColliderId::None;
    PhysicsBody* _attached = nullptr;
    Pose _lastPose;
    vec3 _lastScale{0};
    int _lastLayer = 0;
    bool _shapeDirty = false;
};

} // namespace engine
