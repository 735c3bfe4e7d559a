#pragma once
// A collider described by a bundle (box, sphere, capsule or mesh) in its object's local space.
// It is data only: physics and tap tests read it and make their own bodies from it.
#include "engine/assets/Mesh.h"
#include "engine/core/Component.h"
#include "engine/core/Math.h"

#include <memory>

namespace engine {

enum class ColliderKind { Box, Sphere, Capsule, Mesh };

struct ColliderData {
    ColliderKind kind = ColliderKind::Box;
    vec3 center{0};
    vec3 size{1};        // box
    float radius = 0.5f; // sphere, capsule
    float height = 2;    // capsule, end to end
    int axis = 1;        // capsule: 0 X, 1 Y, 2 Z
    bool trigger = false;
};

class ColliderShape : public BehaviourComponent<ColliderShape> {
public:
    ColliderShape() = default;

    const ColliderData& shape() const { return _shape; }
    void setShape(const ColliderData& shape) { _shape = shape; }
    // For a mesh collider: the mesh of the object's view, shared.
    const std::shared_ptr<Mesh>& mesh() const { return _mesh; }
    void setMesh(std::shared_ptr<Mesh> mesh) { _mesh = std::move(mesh); }

private:
    ColliderData _shape;
    std::shared_ptr<Mesh> _mesh;
};

} // namespace engine
