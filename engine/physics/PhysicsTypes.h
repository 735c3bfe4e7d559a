#pragma once
// Plain records of the physics world: body settings, collider shapes, ray queries and hits,
// trigger events. All in the engine's conventions (left-handed, Y up, degrees).
#include "engine/core/Math.h"

#include <cstdint>
#include <limits>
#include <vector>

namespace engine {

enum class BodyId : std::uint32_t { None = 0 };
enum class ColliderId : std::uint32_t { None = 0 };

struct Pose {
    vec3 position{0};
    quat rotation{1, 0, 0, 0};
};

// Axis flags for per-axis locks.
enum AxisBits : std::uint8_t { AxisNone = 0, AxisX = 1, AxisY = 2, AxisZ = 4, AxisAll = 7 };

struct BodySettings {
    float mass = 1;            // kilograms; at or below zero counts as a tiny mass
    float drag = 0;            // velocity falls as e^(-drag * t) with no other force
    float angularDrag = 0.05f; // the same for the angular velocity
    bool useGravity = true;
    bool kinematic = false;        // moved only by its owner; pushes dynamic bodies, is not pushed
    std::uint8_t lockPosition = 0; // AxisBits: world axes along which the body does not move
    std::uint8_t lockRotation = 0; // AxisBits: world axes about which the body does not turn
};

enum class ShapeKind { Box, Sphere, Capsule, Mesh };

struct ShapeDesc {
    ShapeKind kind = ShapeKind::Box;
    vec3 size{1};        // box: full edge lengths
    float radius = 0.5f; // sphere, capsule
    float height = 2;    // capsule: end to end, caps included
    int axis = 1;        // capsule: 0 X, 1 Y, 2 Z
    // Mesh: triangles as index triples into vertices. On a physics body the mesh collides as the
    // convex hull of its vertices; on a static collider as the exact triangles.
    std::vector<vec3> vertices;
    std::vector<std::uint32_t> indices;
};

struct ColliderDesc {
    ShapeDesc shape;
    Pose pose;            // relative to its body, or in the world for a static collider
    bool trigger = false; // reports overlaps, never pushes
    int layer = 0;        // 0..31, tested against ray layer masks
    void* user = nullptr; // the owner's tag, handed back in hits and events
};

struct RayQuery {
    float maxDistance = std::numeric_limits<float>::infinity();
    int layerMask = -1; // bit i set: colliders on layer i are hit
    bool hitOverlapOnly = true;
};

struct WorldRayHit {
    vec3 point{0};
    vec3 normal{0}; // unit, facing the ray's origin
    float distance = 0;
    ColliderId collider = ColliderId::None;
    BodyId body = BodyId::None; // None for a static collider
    void* user = nullptr;
};

enum class OverlapPhase { Began, Continues, Ended };

// One overlapping pair in which at least one collider is overlap-only.
struct OverlapEvent {
    OverlapPhase phase;
    ColliderId a;
    ColliderId b;
};

} // namespace engine
