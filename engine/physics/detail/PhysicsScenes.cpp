/*
 * Keeps one physics world per scene in line with its scene objects and drives it from a runtime
 * hook. Registering a body creates it in the backend at once, while a collider is only listed and
 * the world marked dirty, so the next sync attaches it to the nearest registered body above it.
 * Each step runs sync, simulation, write-back and trigger events in that order, so handlers see
 * transforms already moved. The `_last...` fields hold what the backend was last told or last
 * reported, and only differences from them are sent on. Worlds left without bodies and colliders
 * are dropped, and the hook goes with the last one.
 */
#include "engine/physics/detail/PhysicsScenes.h"

#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsBody.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace engine::detail {

namespace {

Pose worldPose(const Transform& t) {
    return {t.position(), t.rotation()};
}

// Exact comparison on purpose: write-back stores the transform's own read-back value, so an
// untouched object compares equal without a tolerance. A NaN in either position makes the poses
// differ.
bool samePose(const Pose& a, const Pose& b) {
    return a.position == b.position && a.rotation == b.rotation;
}

float maxAbs(float a, float b) {
    return std::max(std::abs(a), std::abs(b));
}

// Bakes world scale into the shape, since poses carry only position and rotation. Always start
// from the unscaled shape, or repeated calls would compound the scale.
ShapeDesc scaled(const ShapeDesc& s, vec3 scale) {
    ShapeDesc out = s;
    vec3 a = glm::abs(scale);
    switch (s.kind) {
    case ShapeKind::Box:
        out.size = s.size * a;
        break;
    case ShapeKind::Sphere:
        // A sphere cannot become an ellipsoid, so the largest axis wins: radius 1 under scale (1,
        // 3, 2) becomes 3.
        out.radius = s.radius * std::max(a.x, std::max(a.y, a.z));
        break;
    case ShapeKind::Capsule: {
        int axis = std::clamp(s.axis, 0, 2);
        out.height = s.height * a[axis];
        // The radius follows the larger of the two axes across the capsule. With axis 1 and scale
        // (2, 3, -4), height grows by 3 and radius by max(4, 2) = 4.
        out.radius = s.radius * maxAbs(a[(axis + 1) % 3], a[(axis + 2) % 3]);
        break;
    }
    case ShapeKind::Mesh:
        // Vertices take the signed scale, so a negative axis mirrors the mesh; the other kinds use
        // its absolute value.
        for (vec3& v : out.vertices)
            v *= scale;
        break;
    }
    return out;
}

} // namespace

PhysicsScenes& PhysicsScenes::instance() {
    static PhysicsScenes scenes;
    return scenes;
}

void PhysicsScenes::ensureHook() {
    if (!_hookAlive.expired()) return;
    // A new runtime (or the first world since the last emptied): worlds of an earlier runtime
    // are gone with their scenes.
    _worlds.clear();
    // The hook's lambda holds the only lasting reference to this token. When the hook is
    // destroyed, `_hookAlive` expires, and that is how the next call knows to register again.
    auto alive = std::make_shared<int>(0);
    _hookAlive = alive;
    _hook = Runtime::current().addHook(Stage::Physics, [this, alive] { stepAll(); });
}

// Finds or creates the world of a scene. Worlds are held by pointer, so the `_world` links kept in
// bodies and colliders stay valid when the vector grows.
SceneWorld& PhysicsScenes::worldFor(Scene* scene) {
    ensureHook();
    for (auto& w : _worlds)
        if (w->scene == scene) return *w;
    auto w = std::make_unique<SceneWorld>();
    w->scene = scene;
    w->world.setGravity(_gravity);
    _worlds.push_back(std::move(w));
    return *_worlds.back();
}

void PhysicsScenes::add(PhysicsBody& b) {
    assert(!b._world && "PhysicsBody: registered twice");
    SceneWorld& w = worldFor(b.sceneObject().scene());
    b._world = &w;
    b._last = worldPose(b.transform());
    b._id = w.world.addBody(b._settings, b._last);
    // Only a velocity that was set counts as driving (a driven body never sleeps).
    if (b._velocity != vec3(0)) w.world.setVelocity(b._id, b._velocity);
    if (b._angularVelocity != vec3(0)) w.world.setAngularVelocity(b._id, b._angularVelocity);
    w.bodies.push_back(&b);
    // Colliders already listed may now belong to this body, so their attachment has to be worked
    // out again.
    w.dirty = true;
}

void PhysicsScenes::remove(PhysicsBody& b) {
    SceneWorld* w = b._world;
    if (!w) return;
    // Saved before the backend body goes, so that a later add can restore the motion.
    b._velocity = w->world.velocity(b._id);
    b._angularVelocity = w->world.angularVelocity(b._id);
    w->world.removeBody(b._id); // its colliders go too and are attached again at the next sync
    for (Collider* c : w->colliders)
        if (c->_attached == &b) {
            // Without clearing the id, reconcile would take the collider for one still in the
            // world and try to remove it again.
            w->byId.erase(static_cast<std::uint32_t>(c->_id));
            c->_id = ColliderId::None;
            c->_attached = nullptr;
        }
    std::erase(w->bodies, &b);
    b._world = nullptr;
    b._id = BodyId::None;
    w->dirty = true;
    // Must come last: it may destroy the world `w` points to.
    cleanup();
}

void PhysicsScenes::add(Collider& c) {
    assert(!c._world && "Collider: registered twice");
    SceneWorld& w = worldFor(c.sceneObject().scene());
    c._world = &w;
    w.colliders.push_back(&c);
    w.dirty = true;
}

void PhysicsScenes::remove(Collider& c) {
    SceneWorld* w = c._world;
    if (!w) return;
    // The id may already be gone from the world, because removing a body takes its colliders
    // along.
    if (c._id != ColliderId::None && w->world.hasCollider(c._id)) w->world.removeCollider(c._id);
    w->byId.erase(static_cast<std::uint32_t>(c._id));
    std::erase(w->colliders, &c);
    c._world = nullptr;
    c._id = ColliderId::None;
    c._attached = nullptr;
    cleanup();
}

// Takes the collider out of the backend but leaves it listed, so the next reconcile adds it with a
// fresh description. This is how a changed trigger flag gets through, as sync updates only shape,
// layer and pose. One still waiting to be added needs nothing.
void PhysicsScenes::readd(Collider& c) {
    SceneWorld* w = c._world;
    if (!w || c._id == ColliderId::None) return;
    if (w->world.hasCollider(c._id)) w->world.removeCollider(c._id);
    w->byId.erase(static_cast<std::uint32_t>(c._id));
    c._id = ColliderId::None;
    c._attached = nullptr;
    w->dirty = true;
}

void PhysicsScenes::settingsChanged(PhysicsBody& b) {
    // An unregistered body needs no call, since add passes its current settings.
    if (b._world) b._world->world.setSettings(b._id, b._settings);
}

void PhysicsScenes::setGravity(vec3 g) {
    // Kept for worlds created later as well as applied to the present ones.
    _gravity = g;
    for (auto& w : _worlds)
        w->world.setGravity(g);
}

void PhysicsScenes::addToWorld(SceneWorld& w, Collider& c) {
    PhysicsBody* body = c.sceneObject().findInParents<PhysicsBody>();
    // Only a live body of this world takes colliders.
    while (body && body->_world != &w) {
        // The search includes the object it starts from, so it must resume at the parent or it
        // would find the same body again.
        SceneObject* up = body->sceneObject().parent();
        body = up ? up->findInParents<PhysicsBody>() : nullptr;
    }
    ColliderDesc d;
    Transform& t = c.transform();
    c._lastScale = t.worldScale();
    d.shape = scaled(c._shape, c._lastScale);
    d.trigger = c._trigger;
    d.layer = c._lastLayer = c.layer();
    d.user = &c;
    c._attached = body;
    c._lastPose = d.pose = body ? Pose{} : worldPose(t);
    c._shapeDirty = false;
    // The pose is set by the sync that follows, relative to the body where there is one.
    c._id = w.world.addCollider(body ? body->_id : BodyId::None, d);
    // NaN equals nothing, so the next sync is sure to send the real pose, including the centre
    // offset left out above.
    c._lastPose.position = vec3(std::nanf(""));
    w.byId[static_cast<std::uint32_t>(c._id)] = &c;
}

// Gives every listed collider a backend id and the right owner, which sync's collider loop relies
// on. A collider whose owner is unchanged is left alone; one with a new owner is removed and added
// afresh.
void PhysicsScenes::reconcile(SceneWorld& w) {
    w.dirty = false;
    for (Collider* c : w.colliders) {
        if (c->_id != ColliderId::None) {
            PhysicsBody* want = c->sceneObject().findInParents<PhysicsBody>();
            while (want && want->_world != &w) {
                SceneObject* up = want->sceneObject().parent();
                want = up ? up->findInParents<PhysicsBody>() : nullptr;
            }
            if (want == c->_attached) continue;
            w.world.removeCollider(c->_id);
            w.byId.erase(static_cast<std::uint32_t>(c->_id));
        }
        addToWorld(w, *c);
    }
}

// Sends scene changes to the backend. Reconcile runs first so that ids and attachments are valid
// below.
void PhysicsScenes::sync(SceneWorld& w) {
    if (w.dirty) reconcile(w);
    for (PhysicsBody* b : w.bodies) {
        Pose now = worldPose(b->transform());
        if (samePose(now, b->_last)) continue;
        // A kinematic body is swept to its pose during the coming step and pushes what it meets; a
        // dynamic one is simply placed there.
        if (b->_settings.kinematic)
            w.world.moveKinematic(b->_id, now);
        else
            w.world.teleport(b->_id, now);
        b->_last = now;
    }
    for (Collider* c : w.colliders) {
        Transform& t = c->transform();
        vec3 scale = t.worldScale();
        if (scale != c->_lastScale || c->_shapeDirty) {
            c->_lastScale = scale;
            c->_shapeDirty = false;
            w.world.setColliderShape(c->_id, scaled(c->_shape, scale));
        }
        int layer = c->layer();
        if (layer != c->_lastLayer) {
            c->_lastLayer = layer;
            w.world.setColliderLayer(c->_id, layer);
        }
        Pose pose;
        if (PhysicsBody* b = c->_attached) {
            if (&b->sceneObject() == &c->sceneObject()) {
                pose.position = c->_center * scale; // exact: no drift from the body's own moves
            } else {
                // Expresses the collider's world pose in the body's frame. With no rotation, a
                // body at x = 10, a collider at x = 12, centre x = 1 and scale 2 give 12 + 2 - 10
                // = 4.
                quat inv = math::inverse(b->transform().rotation());
                quat r = t.rotation();
                pose.rotation = math::normalize(inv * r);
                pose.position =
                    inv * (t.position() + r * (c->_center * scale) - b->transform().position());
            }
        } else {
            pose.rotation = t.rotation();
            pose.position = t.position() + pose.rotation * (c->_center * scale);
        }
        if (!samePose(pose, c->_lastPose)) {
            c->_lastPose = pose;
            w.world.setColliderPose(c->_id, pose);
        }
    }
}

void PhysicsScenes::writeBack(SceneWorld& w) {
    for (PhysicsBody* b : w.bodies) {
        // The transform is the source for a kinematic body, so nothing is copied back.
        if (b->_settings.kinematic) continue;
        Pose p = w.world.pose(b->_id);
        Transform& t = b->transform();
        t.setPosition(p.position);
        t.setRotation(p.rotation);
        b->_last = worldPose(t); // read back, so that only other writers count as a move
    }
}

void PhysicsScenes::dispatchTriggers(SceneWorld& w) {
    auto span = w.world.triggerEvents();
    if (span.empty()) return;
    struct Pending {
        OverlapPhase phase;
        Ref<Collider> a, b;
    };
    // Events are copied out before any handler runs, because a handler may change the world and
    // its id map.
    std::vector<Pending> pending;
    for (const OverlapEvent& e : span) {
        auto a = w.byId.find(static_cast<std::uint32_t>(e.a));
        auto b = w.byId.find(static_cast<std::uint32_t>(e.b));
        // A pair naming a collider no longer in the map is dropped, so its end is not raised here.
        if (a != w.byId.end() && b != w.byId.end())
            pending.push_back({e.phase, Ref<Collider>(a->second), Ref<Collider>(b->second)});
    }
    // Handlers may disable or destroy colliders: each raise checks both are still there.
    auto raise = [](OverlapPhase phase, Collider& self, Collider& other) {
        switch (phase) {
        case OverlapPhase::Began:
            self.overlapBegan.raise(other);
            break;
        case OverlapPhase::Continues:
            self.overlapContinues.raise(other);
            break;
        case OverlapPhase::Ended:
            self.overlapEnded.raise(other);
            break;
        }
    };
    for (auto& p : pending) {
        // Each side is told about the other. The check is repeated because the first handler may
        // have destroyed either one.
        if (p.a && p.b) raise(p.phase, *p.a, *p.b);
        if (p.a && p.b) raise(p.phase, *p.b, *p.a);
    }
}

void PhysicsScenes::stepAll() {
    // Holds back cleanup while a world is in use, even if a handler removes its last member.
    ++_stepping;
    const float dt = Time::physicsStep();
    // Indexed, because a handler may add a world and so reallocate the vector.
    for (std::size_t i = 0; i < _worlds.size(); ++i) {
        SceneWorld& w = *_worlds[i];
        sync(w);
        w.world.step(dt);
        writeBack(w);
        dispatchTriggers(w);
    }
    --_stepping;
    cleanup();
}

// Brings the worlds up to date with the transforms without advancing time or raising events.
void PhysicsScenes::syncAll() {
    worlds();
    for (std::size_t i = 0; i < _worlds.size(); ++i)
        sync(*_worlds[i]);
}

void PhysicsScenes::cleanup() {
    // stepAll calls again once its count is back down, so nothing stays behind.
    if (_stepping) return;
    std::erase_if(_worlds, [](const auto& w) { return w->bodies.empty() && w->colliders.empty(); });
    if (_worlds.empty() && !_hookAlive.expired()) {
        // The runtime may already be gone, in which case there is no hook to remove.
        if (Runtime* rt = Runtime::tryCurrent()) rt->removeHook(_hook);
        _hookAlive.reset();
    }
}

} // namespace engine::detail
