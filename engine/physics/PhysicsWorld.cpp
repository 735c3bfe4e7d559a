/*
 * Runs rigid bodies, colliders, ray casts and trigger overlaps on a Bullet world and shows callers
 * nothing but ids and plain records. Each Bullet object points at an ObjectTag, through which the
 * pair filter, the trigger pass and the rays find their way back to those ids. The solid colliders
 * of a body share the body's one object, while static colliders and triggers have an object of
 * their own. Changes to a body's set of solids go through rebuild. A step moves the triggers to
 * their bodies, simulates, moves them again and then compares the overlaps with those of the step
 * before.
 */
#include "engine/physics/PhysicsWorld.h"

#include "engine/core/Log.h"
#include "engine/physics/detail/Convert.h"

#include <btBulletDynamicsCommon.h>

#include <BulletCollision/CollisionShapes/btEmptyShape.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <set>
#include <unordered_map>
#include <utility>

namespace engine {

using detail::fromBullet;
using detail::toBullet;

namespace {

enum class Kind : std::uint8_t { Static, Kinematic, Dynamic };

// Hung on every backend object: what it stands for.
struct ObjectTag {
    // A trigger on a body takes over the body's kind, so that the pair filter treats it as
    // something that can move.
    Kind kind = Kind::Static;
    bool trigger = false;
    BodyId body = BodyId::None;
    ColliderId collider = ColliderId::None; // None on a body's own object (its solid colliders)
    int layer = 0;
};

// The result is null for a null object and for one without a user pointer; the pair filter keeps
// such pairs, while rays and the trigger pass skip them.
const ObjectTag* tagOf(const btCollisionObject* object) {
    return object ? static_cast<const ObjectTag*>(object->getUserPointer()) : nullptr;
}

// Which pairs the broadphase keeps: anything with a dynamic body, and trigger overlaps with
// anything that can move. Static-static and parts of one body never pair.
struct PairFilter final : btOverlapFilterCallback {
    // A kinematic platform and a static floor are dropped by the last test, as neither is dynamic
    // and neither is a trigger. Make the platform's collider a trigger and the pair is kept; a
    // static trigger on a static floor is dropped one test earlier. The answer rests on the tags,
    // so an object whose kind changes has to enter the broadphase again.
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
        const ObjectTag* a = tagOf(static_cast<btCollisionObject*>(p0->m_clientObject));
        const ObjectTag* b = tagOf(static_cast<btCollisionObject*>(p1->m_clientObject));
        if (!a || !b) return true;
        if (a->body != BodyId::None && a->body == b->body) return false;
        if (a->kind == Kind::Static && b->kind == Kind::Static) return false;
        if (!a->trigger && !b->trigger && a->kind != Kind::Dynamic && b->kind != Kind::Dynamic)
            return false;
        return true;
    }
};

// The comparison is exact. A collider with the slightest offset merely gets a compound around it,
// whereas a loose test would lose the offset.
bool isIdentity(const Pose& p) {
    return p.position == vec3(0) && p.rotation == math::Identity;
}

// With drag 2 the damping is 1 - e^-2, about 0.865. Over a step of 0.02 s the velocity is then
// scaled by 0.135^0.02, about 0.961, which is e^(-2 * 0.02). A negative drag counts as 0.
float dampingFor(float drag) {
    // The backend scales velocity by (1 - damping)^dt per step; this gives e^(-drag * dt).
    return 1.0f - std::exp(-std::max(drag, 0.0f));
}

// A set bit gives factor 0: AxisX | AxisZ is 5 and yields (0, 1, 0), leaving motion along Y alone.
btVector3 factorFor(std::uint8_t locked) {
    // A mirror of Z keeps each axis an axis, so the per-axis factors carry over unchanged.
    return btVector3(locked & AxisX ? 0 : 1, locked & AxisY ? 0 : 1, locked & AxisZ ? 0 : 1);
}

// The same mask as factorFor, as an engine vector, for values that are not converted yet.
vec3 lockMask(std::uint8_t locked) {
    return vec3(locked & AxisX ? 0 : 1, locked & AxisY ? 0 : 1, locked & AxisZ ? 0 : 1);
}

// Separation beyond which an overlapping trigger pair counts as apart.
constexpr float ExitGap = 0.01f;

// The smaller id goes into the high half, so both orders of a pair give one key: (7, 3) and (3, 7)
// both become 3 << 32 | 7. collectTriggers and forgetPairs take the halves apart again.
std::uint64_t pairKey(ColliderId a, ColliderId b) {
    auto x = static_cast<std::uint32_t>(a), y = static_cast<std::uint32_t>(b);
    if (x > y) std::swap(x, y);
    return (std::uint64_t(x) << 32) | y;
}

} // namespace

struct PhysicsWorld::Impl {
    struct ColliderRec {
        ColliderId id;
        BodyId body = BodyId::None;
        ColliderDesc desc;
        ObjectTag tag;
        // Filled for a mesh collider without a body, whose Bullet shape reads its triangles from
        // here instead of copying them. The order of these three members matters: they are
        // destroyed from the last to the first, so the object goes before the shape and the shape
        // before the mesh.
        std::unique_ptr<btTriangleMesh> mesh;
        std::unique_ptr<btCollisionShape> shape;
        // Static colliders and triggers are objects of their own; a body's solid colliders are
        // children of the body's compound shape.
        std::unique_ptr<btCollisionObject> object;
    };
    struct BodyRec {
        BodyId id;
        BodySettings settings;
        ObjectTag tag;
        // Null while the body has no solids or a single one at its origin; setColliderPose takes
        // null as the sign that it must rebuild.
        std::unique_ptr<btCompoundShape> compound;
        std::unique_ptr<btRigidBody> body;
        std::vector<ColliderId> solids; // child i of the compound
        std::vector<ColliderId> triggers;
    };

    // The world holds pointers to the four members above it, so they have to be declared first:
    // they are then built before it and destroyed after it.
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
    PairFilter filter;
    btEmptyShape empty;
    vec3 gravity{0, -9.81f, 0};

    // The records sit behind unique_ptr to keep their address when they move into the map, because
    // Bullet objects hold raw pointers to the tags and shapes inside them.
    std::unordered_map<std::uint32_t, std::unique_ptr<BodyRec>> bodies;
    std::unordered_map<std::uint32_t, std::unique_ptr<ColliderRec>> colliders;
    // Bodies and colliders draw from the same counter, which starts above the 0 that means None.
    // Ids of removed records are not put back.
    std::uint32_t nextId = 1;

    std::set<std::uint64_t> overlapping; // trigger pairs overlapping after the last step
    std::vector<OverlapEvent> events;

    Impl() {
        broadphase.getOverlappingPairCache()->setOverlapFilterCallback(&filter);
        world.setGravity(toBullet(gravity));
    }

    // The maps are declared after the world and so are destroyed before it. Everything is taken
    // out here, while the objects still exist, so that the world is not left pointing at freed
    // ones.
    ~Impl() {
        for (auto& [id, c] : colliders)
            if (c->object) world.removeCollisionObject(c->object.get());
        for (auto& [id, b] : bodies)
            world.removeRigidBody(b->body.get());
    }

    // The id must belong to a body that is still registered. That is a precondition, stated by the
    // assert; no fallback follows it.
    BodyRec& body(BodyId id) {
        auto it = bodies.find(static_cast<std::uint32_t>(id));
        assert(it != bodies.end() && "PhysicsWorld: unknown body id; was it removed?");
        return *it->second;
    }
    const BodyRec& body(BodyId id) const { return const_cast<Impl*>(this)->body(id); }
    ColliderRec& collider(ColliderId id) {
        auto it = colliders.find(static_cast<std::uint32_t>(id));
        assert(it != colliders.end() && "PhysicsWorld: unknown collider id; was it removed?");
        return *it->second;
    }

    static Kind kindOf(const BodySettings& s) {
        return s.kinematic ? Kind::Kinematic : Kind::Dynamic;
    }

    // Signs are dropped from the sizes, so a negative scale gives the same shape as a positive
    // one. `c.body` must be set before the call, because a mesh takes a different form on a body.
    void makeShape(ColliderRec& c) {
        const ShapeDesc& s = c.desc.shape;
        c.mesh.reset();
        switch (s.kind) {
        case ShapeKind::Box:
            // Bullet takes half extents: a size of (2, 1, 4) becomes (1, 0.5, 2).
            c.shape = std::make_unique<btBoxShape>(toBulletExtent(glm::abs(s.size) * 0.5f));
            break;
        case ShapeKind::Sphere:
            c.shape = std::make_unique<btSphereShape>(std::abs(s.radius));
            break;
        case ShapeKind::Capsule: {
            float r = std::abs(s.radius);
            // Bullet's capsule height leaves out the caps: radius 0.5 and height 2 give 1. A
            // height below the diameter gives 0, so radius 0.5 and height 0.8 end up as a ball 1
            // high. An axis other than 0 or 2 is taken as Y.
            float h = std::max(std::abs(s.height) - 2 * r, 0.0f); // between the caps' centres
            if (s.axis == 0)
                c.shape = std::make_unique<btCapsuleShapeX>(r, h);
            else if (s.axis == 2)
                c.shape = std::make_unique<btCapsuleShapeZ>(r, h);
            else
                c.shape = std::make_unique<btCapsuleShape>(r, h);
            break;
        }
        case ShapeKind::Mesh:
            makeMesh(c);
            break;
        }
    }

    // Extents are lengths, not positions, so they skip the Z mirror of toBullet, which would make
    // one of them negative.
    static btVector3 toBulletExtent(vec3 e) { return btVector3(e.x, e.y, e.z); }

    void makeMesh(ColliderRec& c) {
        const ShapeDesc& s = c.desc.shape;
        const auto n = static_cast<std::uint32_t>(s.vertices.size());
        std::size_t bad = 0;
        auto mesh = std::make_unique<btTriangleMesh>();
        // One or two indices left over at the end are ignored: 7 indices give the triangles at 0
        // and 3, as 6 + 2 is not below 7.
        for (std::size_t i = 0; i + 2 < s.indices.size(); i += 3) {
            std::uint32_t a = s.indices[i], b = s.indices[i + 1], d = s.indices[i + 2];
            if (a >= n || b >= n || d >= n) {
                ++bad;
                continue;
            }
            // Reversed winding: the mirror would otherwise turn the face around.
            mesh->addTriangle(toBullet(s.vertices[a]), toBullet(s.vertices[d]),
                              toBullet(s.vertices[b]));
        }
        if (bad)
            Log::warning("Collider: mesh skips " + std::to_string(bad) +
                         " triangle(s) with a vertex index out of range");
        // This covers both an empty index list and one whose triangles were all skipped. The
        // collider still gets a shape, so the code that attaches it needs no special case.
        if (mesh->getNumTriangles() == 0) {
            Log::warning("Collider: mesh has no triangles; it collides with nothing");
            c.shape = std::make_unique<btEmptyShape>();
            return;
        }
        if (c.body == BodyId::None) {
            c.shape = std::make_unique<btBvhTriangleMeshShape>(mesh.get(), true);
            // The shape refers to this mesh, so the record must keep it as long as the shape. The
            // hull below copies its points instead, and there the mesh is dropped when the
            // function returns.
            c.mesh = std::move(mesh);
        } else {
            // A moving body needs a convex shape: the hull of the vertices the triangles use.
            auto hull = std::make_unique<btConvexHullShape>();
            // Each vertex goes in once, however many triangles share it: a cube of 12 triangles
            // has 36 indices but adds 8 points. Vertices that no valid triangle uses do not
            // stretch the hull.
            std::vector<bool> used(n, false);
            for (std::size_t i = 0; i + 2 < s.indices.size(); i += 3) {
                std::uint32_t t[3] = {s.indices[i], s.indices[i + 1], s.indices[i + 2]};
                if (t[0] >= n || t[1] >= n || t[2] >= n) continue;
                for (std::uint32_t v : t)
                    if (!used[v]) {
                        used[v] = true;
                        // `false` puts off the bounding box, which would otherwise be computed
                        // anew for every point; recalcLocalAabb does it once after the loop.
                        hull->addPoint(toBullet(s.vertices[v]), false);
                    }
            }
            hull->recalcLocalAabb();
            // Bullet adds the margin outside the hull, so a large one would leave a visible gap
            // between a resting body and the ground.
            hull->setMargin(0.01f);
            c.shape = std::move(hull);
        }
    }

    void addFilteredBody(BodyRec& b) {
        // Group and mask let everything through, since the pair filter decides about pairs on its
        // own.
        world.addRigidBody(b.body.get(), btBroadphaseProxy::DefaultFilter,
                           btBroadphaseProxy::AllFilter);
        // Set after the body is added, because addRigidBody may itself give the body the world's
        // gravity.
        if (!b.settings.useGravity || b.settings.kinematic)
            b.body->setGravity(btVector3(0, 0, 0));
        else
            b.body->setGravity(toBullet(gravity));
    }

    void addFilteredObject(ColliderRec& c) {
        world.addCollisionObject(c.object.get(), btBroadphaseProxy::DefaultFilter,
                                 btBroadphaseProxy::AllFilter);
    }

    // Shape, mass, flags and factors from the settings and the solid colliders.
    void rebuild(BodyRec& b) {
        // The body leaves the world before its shape and kind change. Adding it again at the end
        // makes the broadphase form its pairs from the new tag and drops contacts cached for the
        // old shape.
        world.removeRigidBody(b.body.get());
        // The old compound is still the body's shape at this point, so it is kept alive until the
        // body has been given another one.
        std::unique_ptr<btCompoundShape> old = std::move(b.compound);
        if (b.solids.size() == 1 && isIdentity(collider(b.solids[0]).desc.pose)) {
            // One collider at the body's origin: its shape is the body's, no compound around it.
            b.body->setCollisionShape(collider(b.solids[0]).shape.get());
        } else if (!b.solids.empty()) {
            b.compound = std::make_unique<btCompoundShape>(true, int(b.solids.size()));
            // Children are added in the order of `solids`, which lets resolve turn a child index
            // back into a collider id.
            for (ColliderId id : b.solids) {
                ColliderRec& c = collider(id);
                b.compound->addChildShape(toBullet(c.desc.pose.position, c.desc.pose.rotation),
                                          c.shape.get());
            }
            b.body->setCollisionShape(b.compound.get());
        } else {
            b.body->setCollisionShape(&empty);
        }
        // This needs the new shape in place, as inertia and sweep size come from it, and it must
        // run before the body is added, as the pair filter reads the kind it sets.
        applySettings(b);
        addFilteredBody(b);
        // Triggers on the body share its kind, so they too pass through the broadphase again.
        // Otherwise their pairs would still follow the old kind after a switch between kinematic
        // and dynamic.
        for (ColliderId id : b.triggers) {
            ColliderRec& c = collider(id);
            c.tag.kind = b.tag.kind;
            world.removeCollisionObject(c.object.get());
            addFilteredObject(c);
        }
        old.reset();
    }

    // Sets everything that follows from the settings except the gravity vector, which callers set
    // afterwards. The body's collision shape must already be the current one.
    void applySettings(BodyRec& b) {
        const BodySettings& s = b.settings;
        btRigidBody& r = *b.body;
        b.tag.kind = kindOf(s);
        // A kinematic body has mass 0, which Bullet treats as infinite, so contacts do not move
        // it. Any other mass is at least 0.0001, whether 0 or -3 was asked for.
        float mass = s.kinematic ? 0.0f : std::max(s.mass, 1e-4f);
        btVector3 inertia(0, 0, 0);
        // Without solids there is no shape to take the inertia from, so each axis gets a tenth of
        // the mass: 2 kg gives 0.2. An inertia of zero would stop torques from turning the body.
        if (!s.kinematic) {
            if (!b.solids.empty())
                r.getCollisionShape()->calculateLocalInertia(mass, inertia);
            else
                inertia = btVector3(1, 1, 1) * (0.1f * mass);
        }
        r.setMassProps(mass, inertia);
        // setMassProps marks a body of zero mass as static, so both bits are cleared after it and
        // the kinematic one is set from the settings.
        int flags = r.getCollisionFlags() &
                    ~(btCollisionObject::CF_KINEMATIC_OBJECT | btCollisionObject::CF_STATIC_OBJECT);
        if (s.kinematic) flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
        r.setCollisionFlags(flags);
        r.setDamping(dampingFor(s.drag), dampingFor(s.angularDrag));
        r.setLinearFactor(factorFor(s.lockPosition));
        r.setAngularFactor(factorFor(s.lockRotation));
        // With this flag Bullet leaves the body out when it hands the world's gravity to bodies.
        int bodyFlags = r.getFlags() & ~BT_DISABLE_WORLD_GRAVITY;
        if (!s.useGravity || s.kinematic) bodyFlags |= BT_DISABLE_WORLD_GRAVITY;
        r.setFlags(bodyFlags);
        r.updateInertiaTensor();
        sweepFastMotion(b);
        // A kinematic body must stay active for Bullet to work out its velocity from its poses. A
        // dynamic one is woken so that the new settings take effect, unless setVelocity or
        // setAngularVelocity has already barred it from sleeping.
        if (s.kinematic)
            r.forceActivationState(DISABLE_DEACTIVATION);
        else if (r.getActivationState() != DISABLE_DEACTIVATION)
            r.activate(true);
    }

    // A body that moves more than its own thickness in one step would pass through a thin
    // collider (or a small one through a thick floor) between two steps: past that motion the
    // step sweeps a sphere a little smaller than the body along the way and stops it at the first
    // contact.
    void sweepFastMotion(BodyRec& b) {
        btRigidBody& r = *b.body;
        float inner = 0;
        // A box of 1 x 0.2 x 1 gives an inner size of 0.1: moves of more than 0.1 in a step are
        // swept, with a sphere of radius 0.08. At 60 steps a second that starts at 6 units per
        // second. For kinematic bodies and bodies without solids it stays 0, which turns the sweep
        // off.
        if (!b.settings.kinematic && !b.solids.empty()) {
            btVector3 lo, hi;
            btTransform identity;
            identity.setIdentity();
            // Measured without the body's rotation, so the thickness does not depend on how the
            // body happens to be turned.
            r.getCollisionShape()->getAabb(identity, lo, hi);
            const btVector3 size = hi - lo;
            inner = 0.5f * std::min({size.x(), size.y(), size.z()});
        }
        r.setCcdMotionThreshold(inner);
        r.setCcdSweptSphereRadius(0.8f * inner);
    }

    btTransform bodyTransform(const BodyRec& b) const { return b.body->getWorldTransform(); }

    // Triggers on a body go where the body is.
    void syncFollowers() {
        for (auto& [id, b] : bodies)
            for (ColliderId cid : b->triggers) {
                ColliderRec& c = collider(cid);
                c.object->setWorldTransform(bodyTransform(*b) *
                                            toBullet(c.desc.pose.position, c.desc.pose.rotation));
            }
    }

    // For a body moved outside a step. The triggers' boxes in the broadphase are refreshed as
    // well, because a ray looks at those before it tests the shape.
    void syncFollowers(BodyRec& b) {
        for (ColliderId cid : b.triggers) {
            ColliderRec& c = collider(cid);
            c.object->setWorldTransform(bodyTransform(b) *
                                        toBullet(c.desc.pose.position, c.desc.pose.rotation));
            world.updateSingleAabb(c.object.get());
        }
    }

    // The collider that a contact or hit on `object` (child `index`) belongs to.
    ColliderId resolve(const ObjectTag* tag, int index) const {
        if (!tag) return ColliderId::None;
        // An object of its own names its collider directly, and its index is not looked at: for a
        // static mesh that would be a triangle. A body's object leaves this None and goes on to
        // the list of solids.
        if (tag->collider != ColliderId::None) return tag->collider;
        auto it = bodies.find(static_cast<std::uint32_t>(tag->body));
        if (it == bodies.end()) return ColliderId::None;
        const auto& solids = it->second->solids;
        // A lone solid may have no compound around it and so no child index. With solids {4, 9},
        // index 1 gives 9 and index -1 gives None.
        if (solids.size() == 1) return solids[0];
        return index >= 0 && index < int(solids.size()) ? solids[index] : ColliderId::None;
    }

    // Compares the overlaps found now with those of the last step. If A and B overlapped before
    // and B and C do now, C has begun, B continues and A has ended. Running pairs come first in
    // the list, the ended ones last.
    void collectTriggers() {
        events.clear();
        std::set<std::uint64_t> now;
        // Fresh contacts at the poses after the step, for every broadphase pair with a trigger
        // in it: events tell where things are now, not where the step began.
        struct Overlaps final : btCollisionWorld::ContactResultCallback {
            Impl* impl = nullptr;
            std::set<std::uint64_t>* now = nullptr;
            btScalar addSingleResult(btManifoldPoint& pt, const btCollisionObjectWrapper* w0, int,
                                     int index0, const btCollisionObjectWrapper* w1, int,
                                     int index1) override {
                ColliderId ca = impl->resolve(tagOf(w0->getCollisionObject()), index0);
                ColliderId cb = impl->resolve(tagOf(w1->getCollisionObject()), index1);
                // A contact that cannot be traced to two colliders is left out.
                if (ca == ColliderId::None || cb == ColliderId::None) return 0;
                // Only the trigger's own pairs: a body's solid part against a trigger, never two
                // solid parts.
                if (!impl->collider(ca).desc.trigger && !impl->collider(cb).desc.trigger) return 0;
                // A pair enters when the shapes overlap and leaves once they are clearly apart,
                // so that a shape resting on a trigger's face does not flicker in and out.
                std::uint64_t key = pairKey(ca, cb);
                // With a gap of 0.005, a pair known from the last step stays in, but a new pair
                // does not start. One pair may report several contact points; the set folds them
                // into one entry.
                if (pt.getDistance() < 0 ||
                    (impl->overlapping.count(key) && pt.getDistance() < ExitGap))
                    now->insert(key);
                return 0;
            }
        } overlaps;
        overlaps.impl = this;
        overlaps.now = &now;
        btBroadphasePairArray& pairs =
            broadphase.getOverlappingPairCache()->getOverlappingPairArray();
        for (int i = 0; i < pairs.size(); ++i) {
            auto* o0 = static_cast<btCollisionObject*>(pairs[i].m_pProxy0->m_clientObject);
            auto* o1 = static_cast<btCollisionObject*>(pairs[i].m_pProxy1->m_clientObject);
            const ObjectTag* a = tagOf(o0);
            const ObjectTag* b = tagOf(o1);
            if (!a || !b || (!a->trigger && !b->trigger)) continue;
            world.contactPairTest(o0, o1, overlaps);
        }
        // Undoes pairKey, so `a` is the smaller id of the pair.
        auto split = [](std::uint64_t k) {
            return std::pair{ColliderId(std::uint32_t(k >> 32)), ColliderId(std::uint32_t(k))};
        };
        for (std::uint64_t k : now) {
            auto [a, b] = split(k);
            events.push_back(
                {overlapping.count(k) ? OverlapPhase::Continues : OverlapPhase::Began, a, b});
        }
        for (std::uint64_t k : overlapping)
            if (!now.count(k)) {
                auto [a, b] = split(k);
                events.push_back({OverlapPhase::Ended, a, b});
            }
        // Replaced only here, as both loops above still need the set of the last step.
        overlapping = std::move(now);
    }

    // Drops the pairs without raising Ended. If the collider stays and still overlaps after the
    // next step, the pair is reported as Began again.
    void forgetPairs(ColliderId id) {
        auto x = static_cast<std::uint32_t>(id);
        std::erase_if(overlapping, [x](std::uint64_t k) {
            return std::uint32_t(k >> 32) == x || std::uint32_t(k) == x;
        });
    }

    // Length for an unbounded ray: to the far side of everything in the world, so that the
    // backend's tolerances (relative to the ray's length) stay small.
    float boundedLength(vec3 origin, float maxDistance) const {
        btVector3 lo, hi;
        broadphase.getBroadphaseAabb(lo, hi);
        vec3 a = fromBullet(lo), b = fromBullet(hi);
        float far = 0;
        // Each bit of `i` picks one side on one axis, so the eight values visit the eight corners.
        for (int i = 0; i < 8; ++i) {
            vec3 corner((i & 1) ? a.x : b.x, (i & 2) ? a.y : b.y, (i & 4) ? a.z : b.z);
            far = std::max(far, math::distance(origin, corner));
        }
        // The extra unit keeps the farthest corner from falling exactly on the ray's end. With
        // that corner 10 away, an unbounded ray becomes 11 long, while a maxDistance of 5 stays 5.
        return std::min(maxDistance, far + 1.0f);
    }

    std::vector<WorldRayHit> cast(vec3 origin, vec3 direction, const RayQuery& query,
                                  bool closestOnly) const;
    struct RayCollector;
};

struct PhysicsWorld::Impl::RayCollector final : btCollisionWorld::RayResultCallback {
    const PhysicsWorld::Impl* impl = nullptr;
    RayQuery query;
    bool closestOnly = true;
    float length = 0;
    vec3 origin{0}, direction{0};
    std::vector<WorldRayHit> hits;

    // The range test comes before the shift, so a layer outside 0..31 matches no mask, not even
    // -1. A mask of 5 hits layers 0 and 2.
    bool layerHit(int layer) const {
        return layer >= 0 && layer < 32 && (query.layerMask & (1 << layer)) != 0;
    }

    // Rejects whole objects before their shapes are tested. A body cannot be judged here, since
    // its parts may lie on different layers.
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        const ObjectTag* tag = tagOf(static_cast<btCollisionObject*>(proxy->m_clientObject));
        if (!tag) return false;
        if (tag->collider == ColliderId::None) return true; // a body: its parts are checked below
        if (tag->trigger && !query.hitOverlapOnly) return false;
        return layerHit(tag->layer);
    }

    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override;
};

std::vector<WorldRayHit> PhysicsWorld::Impl::cast(vec3 origin, vec3 direction,
                                                  const RayQuery& query, bool closestOnly) const {
    float len = math::magnitude(direction);
    // Written as negated tests so that NaN fails them too. A zero direction or a maxDistance of
    // zero or less gives no hits.
    if (!(len > 0) || !std::isfinite(len) || !(query.maxDistance > 0)) return {};
    vec3 dir = direction / len;
    float length = boundedLength(origin, query.maxDistance);
    if (!(length > 0)) return {};
    RayCollector rc;
    rc.impl = this;
    rc.query = query;
    rc.closestOnly = closestOnly;
    rc.length = length;
    rc.origin = origin;
    rc.direction = dir;
    // The GJK cast lands on the surface; the default one stops up to a margin short of it.
    rc.m_flags = btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;
    world.rayTest(toBullet(origin), toBullet(origin + dir * length), rc);
    auto hits = std::move(rc.hits);
    if (!closestOnly) {
        // One hit per collider, the nearest; then nearest first.
        std::sort(hits.begin(), hits.end(), [](const WorldRayHit& a, const WorldRayHit& b) {
            return a.distance < b.distance || (a.distance == b.distance && a.collider < b.collider);
        });
        // After the sort, the first hit seen of a collider is its nearest: A at 2, B at 2.5 and A
        // at 3 leave A at 2 and B at 2.5. Equal distances are ordered by id, which keeps the
        // result repeatable.
        std::vector<WorldRayHit> unique;
        for (auto& h : hits)
            if (std::none_of(unique.begin(), unique.end(),
                             [&](const WorldRayHit& u) { return u.collider == h.collider; }))
                unique.push_back(h);
        hits = std::move(unique);
    }
    return hits;
}

btScalar PhysicsWorld::Impl::RayCollector::addSingleResult(btCollisionWorld::LocalRayResult& r,
                                                           bool normalInWorldSpace) {
    const ObjectTag* tag = tagOf(r.m_collisionObject);
    // For a compound, Bullet reports the child's index in the field named after triangles; a plain
    // shape has no such info and gives -1.
    int child = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
    ColliderId id = impl->resolve(tag, child);
    // Returning the fraction unchanged rejects this hit without shortening the ray, so what lies
    // behind it can still be found.
    if (id == ColliderId::None) return m_closestHitFraction;
    const auto& c = *impl->colliders.at(static_cast<std::uint32_t>(id));
    if (tag->collider == ColliderId::None) {
        // Part of a body: triggers and layers per part.
        if (c.desc.trigger && !query.hitOverlapOnly) return m_closestHitFraction;
        if (!layerHit(c.desc.layer)) return m_closestHitFraction;
    }
    // Depending on the shape, Bullet gives the normal in world or in object space; the second kind
    // is turned by the object's rotation.
    btVector3 n = normalInWorldSpace
                      ? r.m_hitNormalLocal
                      : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
    WorldRayHit hit;
    // The fraction refers to the bounded length, not to maxDistance: 0.25 on a ray of 11 is 2.75.
    // The point is then built from the engine's own origin and direction, so it needs no
    // conversion.
    hit.distance = float(r.m_hitFraction) * length;
    hit.point = origin + direction * hit.distance;
    hit.normal = math::normalized(fromBullet(n));
    hit.collider = id;
    hit.body = c.body;
    hit.user = c.desc.user;
    // In closest mode the accepted hit shortens the ray, and later objects count only if they are
    // nearer. When all hits are wanted the fraction stays as it was, so that nothing behind a hit
    // is cut off.
    if (closestOnly) {
        hits.assign(1, hit);
        m_closestHitFraction = r.m_hitFraction;
        m_collisionObject = r.m_collisionObject;
        return r.m_hitFraction;
    }
    hits.push_back(hit);
    m_collisionObject = r.m_collisionObject;
    return m_closestHitFraction;
}

PhysicsWorld::PhysicsWorld() : _impl(std::make_unique<Impl>()) {}
// Defined here, where Impl is complete, as the unique_ptr needs that to delete it.
PhysicsWorld::~PhysicsWorld() = default;

vec3 PhysicsWorld::gravity() const {
    return _impl->gravity;
}

void PhysicsWorld::setGravity(vec3 g) {
    _impl->gravity = g;
    _impl->world.setGravity(toBullet(g));
    // Bullet's own setGravity passes over sleeping bodies. Here they get the new value too and are
    // woken; otherwise a resting body would ignore the change until something touched it.
    for (auto& [id, b] : _impl->bodies)
        if (b->settings.useGravity && !b->settings.kinematic) {
            b->body->setGravity(toBullet(g));
            b->body->activate(true);
        }
}

BodyId PhysicsWorld::addBody(const BodySettings& settings, const Pose& pose) {
    auto rec = std::make_unique<Impl::BodyRec>();
    rec->id = BodyId(_impl->nextId++);
    rec->settings = settings;
    if (settings.mass <= 0 && !settings.kinematic)
        Log::warning("PhysicsBody: mass " + std::to_string(settings.mass) +
                     " is not positive; using 0.0001");
    // The tag's collider stays None, which is how resolve and the rays recognise a body's object.
    rec->tag.body = rec->id;
    rec->tag.kind = Impl::kindOf(settings);
    // The body starts with the empty shape, and addCollider gives it a real one later. It has no
    // motion state, so pose() reads its transform directly.
    btRigidBody::btRigidBodyConstructionInfo info(1, nullptr, &_impl->empty);
    info.m_startWorldTransform = toBullet(pose.position, pose.rotation);
    rec->body = std::make_unique<btRigidBody>(info);
    rec->body->setUserPointer(&rec->tag);
    Impl::BodyRec& b = *rec;
    _impl->bodies.emplace(static_cast<std::uint32_t>(b.id), std::move(rec));
    // Must come before the body enters the world, as it sets the kinematic flag that decides how
    // the body is added.
    _impl->applySettings(b);
    _impl->addFilteredBody(b);
    return b.id;
}

// The body's colliders go with it, so their ids become invalid as well, and no Ended events are
// raised for them.
void PhysicsWorld::removeBody(BodyId id) {
    Impl::BodyRec& b = _impl->body(id);
    auto attached = b.solids;
    attached.insert(attached.end(), b.triggers.begin(), b.triggers.end());
    // The body and its trigger objects leave the world first; erasing the colliders then frees
    // shapes that nothing in the world uses any more.
    _impl->world.removeRigidBody(b.body.get());
    b.solids.clear();
    for (ColliderId c : b.triggers)
        _impl->world.removeCollisionObject(_impl->collider(c).object.get());
    b.triggers.clear();
    for (ColliderId c : attached) {
        _impl->forgetPairs(c);
        _impl->colliders.erase(static_cast<std::uint32_t>(c));
    }
    _impl->bodies.erase(static_cast<std::uint32_t>(id));
}

bool PhysicsWorld::hasBody(BodyId id) const {
    return _impl->bodies.count(static_cast<std::uint32_t>(id)) != 0;
}

const BodySettings& PhysicsWorld::settings(BodyId id) const {
    return _impl->body(id).settings;
}

void PhysicsWorld::setSettings(BodyId id, const BodySettings& settings) {
    Impl::BodyRec& b = _impl->body(id);
    // Compared before the old settings are overwritten. The mass warning also needs the old value:
    // it comes when the mass changes, not each time another setting is touched.
    bool kindChanged = b.settings.kinematic != settings.kinematic;
    if (settings.mass <= 0 && !settings.kinematic && b.settings.mass != settings.mass)
        Log::warning("PhysicsBody: mass " + std::to_string(settings.mass) +
                     " is not positive; using 0.0001");
    b.settings = settings;
    if (kindChanged) {
        // Pairs depend on the kind: the body goes through the broadphase again.
        _impl->rebuild(b);
        // rebuild has already applied the settings and the gravity.
        return;
    }
    _impl->applySettings(b);
    b.body->setGravity(settings.useGravity && !settings.kinematic ? toBullet(_impl->gravity)
                                                                  : btVector3(0, 0, 0));
    // Locked axes hold from now on.
    b.body->setLinearVelocity(b.body->getLinearVelocity() * factorFor(settings.lockPosition));
    // Bullet's factors scale forces and impulses, not speed that is already there. Without this a
    // spinning body would go on turning about an axis that has just been locked.
    b.body->setAngularVelocity(b.body->getAngularVelocity() * factorFor(settings.lockRotation));
}

Pose PhysicsWorld::pose(BodyId id) const {
    const btTransform& t = _impl->body(id).body->getWorldTransform();
    return {fromBullet(t.getOrigin()), fromBullet(t.getRotation())};
}

void PhysicsWorld::teleport(BodyId id, const Pose& pose) {
    Impl::BodyRec& b = _impl->body(id);
    btTransform t = toBullet(pose.position, pose.rotation);
    b.body->setWorldTransform(t);
    // Bullet takes a kinematic body's velocity from the difference between this transform and the
    // world one. Setting both makes the jump leave no velocity behind; moveKinematic sets just the
    // world one, so that the move counts as motion.
    b.body->setInterpolationWorldTransform(t);
    b.body->activate(true);
    // Refreshed at once so that a ray cast before the next step finds the body in its new place.
    _impl->world.updateSingleAabb(b.body.get());
    _impl->syncFollowers(b);
}

void PhysicsWorld::moveKinematic(BodyId id, const Pose& pose) {
    Impl::BodyRec& b = _impl->body(id);
    if (!b.settings.kinematic) {
        teleport(id, pose);
        return;
    }
    // The step derives the velocity from the old and new pose, so contacts push correctly.
    b.body->setWorldTransform(toBullet(pose.position, pose.rotation));
    _impl->world.updateSingleAabb(b.body.get());
    _impl->syncFollowers(b);
}

bool PhysicsWorld::isSleeping(BodyId id) const {
    // A body that is merely about to fall asleep still counts as awake.
    return _impl->body(id).body->getActivationState() == ISLAND_SLEEPING;
}

vec3 PhysicsWorld::velocity(BodyId id) const {
    return fromBullet(_impl->body(id).body->getLinearVelocity());
}

void PhysicsWorld::setVelocity(BodyId id, vec3 v) {
    Impl::BodyRec& b = _impl->body(id);
    // A kinematic body's velocity follows from its poses, so a value set here is ignored.
    if (b.settings.kinematic) return;
    b.body->setLinearVelocity(toBullet(v * lockMask(b.settings.lockPosition)));
    // A body its owner drives never falls asleep under its owner's hands.
    b.body->forceActivationState(DISABLE_DEACTIVATION);
}

vec3 PhysicsWorld::angularVelocity(BodyId id) const {
    return detail::angularFromBullet(_impl->body(id).body->getAngularVelocity());
}

void PhysicsWorld::setAngularVelocity(BodyId id, vec3 degreesPerSecond) {
    Impl::BodyRec& b = _impl->body(id);
    if (b.settings.kinematic) return;
    // The lock is applied to the engine's axes first; the conversion to Bullet's units and axes
    // comes after.
    b.body->setAngularVelocity(
        detail::angularToBullet(degreesPerSecond * lockMask(b.settings.lockRotation)));
    b.body->forceActivationState(DISABLE_DEACTIVATION);
}

ColliderId PhysicsWorld::addCollider(BodyId bodyId, const ColliderDesc& desc) {
    auto rec = std::make_unique<Impl::ColliderRec>();
    rec->id = ColliderId(_impl->nextId++);
    rec->body = bodyId;
    rec->desc = desc;
    rec->tag.trigger = desc.trigger;
    rec->tag.layer = desc.layer;
    rec->tag.body = bodyId;
    Impl::ColliderRec& c = *rec;
    // `rec->body` is set by now, which makeShape needs to choose between exact triangles and a
    // hull.
    _impl->makeShape(c);
    _impl->colliders.emplace(static_cast<std::uint32_t>(c.id), std::move(rec));
    // A solid on a body gets no object of its own. The missing object is what later marks it as
    // solid in removeCollider, setColliderPose and setColliderShape.
    if (bodyId != BodyId::None && !desc.trigger) {
        Impl::BodyRec& b = _impl->body(bodyId);
        b.solids.push_back(c.id);
        _impl->rebuild(b);
        return c.id;
    }
    c.tag.collider = c.id;
    c.object = std::make_unique<btCollisionObject>();
    c.object->setCollisionShape(c.shape.get());
    c.object->setUserPointer(&c.tag);
    int flags = 0;
    // Contacts are still found, but they push nothing.
    if (desc.trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    if (bodyId != BodyId::None) {
        Impl::BodyRec& b = _impl->body(bodyId);
        c.tag.kind = b.tag.kind;
        // The trigger is moved by syncFollowers rather than by the simulation, hence kinematic,
        // and it is kept from falling asleep.
        flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
        c.object->forceActivationState(DISABLE_DEACTIVATION);
        c.object->setWorldTransform(_impl->bodyTransform(b) *
                                    toBullet(desc.pose.position, desc.pose.rotation));
        b.triggers.push_back(c.id);
    } else {
        c.tag.kind = Kind::Static;
        flags |= btCollisionObject::CF_STATIC_OBJECT;
        c.object->setWorldTransform(toBullet(desc.pose.position, desc.pose.rotation));
    }
    c.object->setCollisionFlags(flags);
    // Last, because adding the object computes its box from the transform and forms its pairs from
    // the tag.
    _impl->addFilteredObject(c);
    return c.id;
}

void PhysicsWorld::removeCollider(ColliderId id) {
    Impl::ColliderRec& c = _impl->collider(id);
    // A removed collider raises no Ended event for the overlaps it was in.
    _impl->forgetPairs(id);
    if (c.object) _impl->world.removeCollisionObject(c.object.get());
    Impl::BodyRec* b = nullptr;
    if (c.body != BodyId::None) {
        b = &_impl->body(c.body);
        std::erase(b->solids, id);
        std::erase(b->triggers, id);
    }
    bool solid = b && !c.object;
    if (solid) {
        // Detach from the compound before the shape goes.
        auto keep = std::move(_impl->colliders.at(static_cast<std::uint32_t>(id)));
        // The map entry is already empty; `keep` owns the record, and with it the shape, until
        // rebuild has given the body another one. The id left `solids` above, so rebuild does not
        // look it up.
        _impl->colliders.erase(static_cast<std::uint32_t>(id));
        _impl->rebuild(*b);
        return;
    }
    _impl->colliders.erase(static_cast<std::uint32_t>(id));
}

bool PhysicsWorld::hasCollider(ColliderId id) const {
    return _impl->colliders.count(static_cast<std::uint32_t>(id)) != 0;
}

BodyId PhysicsWorld::bodyOf(ColliderId id) const {
    return _impl->collider(id).body;
}

void PhysicsWorld::setColliderPose(ColliderId id, const Pose& pose) {
    Impl::ColliderRec& c = _impl->collider(id);
    c.desc.pose = pose;
    if (c.object) {
        if (c.body != BodyId::None) {
            _impl->syncFollowers(_impl->body(c.body));
        } else {
            c.object->setWorldTransform(toBullet(pose.position, pose.rotation));
            _impl->world.updateSingleAabb(c.object.get());
        }
        return;
    }
    // A collider without an object is a solid, so it has a body.
    Impl::BodyRec& b = _impl->body(c.body);
    if (!b.compound) {
        _impl->rebuild(b); // a lone collider leaves the body's origin, or comes back to it
        return;
    }
    // The position in `solids` is also the child's index in the compound. `true` has the compound
    // recompute its bounds, which the box update below relies on.
    auto it = std::find(b.solids.begin(), b.solids.end(), id);
    b.compound->updateChildTransform(int(it - b.solids.begin()),
                                     toBullet(pose.position, pose.rotation), true);
    _impl->world.updateSingleAabb(b.body.get());
}

void PhysicsWorld::setColliderShape(ColliderId id, const ShapeDesc& shape) {
    Impl::ColliderRec& c = _impl->collider(id);
    c.desc.shape = shape;
    if (c.object) {
        // Taken out and added again so that contacts cached for the old shape go. With its pairs
        // forgotten, a trigger that still overlaps reports Began once more.
        _impl->world.removeCollisionObject(c.object.get());
        _impl->forgetPairs(id);
        _impl->makeShape(c);
        c.object->setCollisionShape(c.shape.get());
        _impl->addFilteredObject(c);
        return;
    }
    // The compound refers to the old shape until it is rebuilt.
    auto oldShape = std::move(c.shape);
    // Both old parts live until the function returns, when rebuild has already replaced them in
    // the body.
    auto oldMesh = std::move(c.mesh);
    _impl->makeShape(c);
    _impl->rebuild(_impl->body(c.body));
}

void PhysicsWorld::setColliderLayer(ColliderId id, int layer) {
    Impl::ColliderRec& c = _impl->collider(id);
    // The layer is kept twice: rays read the tag for objects of their own and the description for
    // parts of a body. The pair filter ignores layers, so nothing has to enter the broadphase
    // again.
    c.desc.layer = layer;
    c.tag.layer = layer;
}

void PhysicsWorld::step(float seconds) {
    // Zero, negative and NaN steps simulate nothing. The events are cleared so that those of the
    // last step are not read twice, but the overlapping pairs are kept, so the next real step
    // reports them as continuing.
    if (!(seconds > 0)) {
        _impl->events.clear();
        return;
    }
    _impl->syncFollowers();
    // With 0 substeps Bullet makes one step of exactly this length and does not interpolate, so
    // the poses read afterwards are the simulated ones.
    _impl->world.stepSimulation(seconds, 0);
    // The bodies have moved, so their triggers must catch up before overlaps are tested at the new
    // poses.
    _impl->syncFollowers();
    _impl->collectTriggers();
}

// The view points into the list that the next step rewrites, so it has to be read or copied before
// then.
std::span<const OverlapEvent> PhysicsWorld::triggerEvents() const {
    return _impl->events;
}

std::optional<WorldRayHit> PhysicsWorld::rayCast(vec3 origin, vec3 direction,
                                                 const RayQuery& query) const {
    // In closest mode the list holds one hit at most.
    auto hits = _impl->cast(origin, direction, query, true);
    if (hits.empty()) return std::nullopt;
    return hits.front();
}

std::vector<WorldRayHit> PhysicsWorld::rayCastAll(vec3 origin, vec3 direction,
                                                  const RayQuery& query) const {
    return _impl->cast(origin, direction, query, false);
}

std::size_t PhysicsWorld::bodyCount() const {
    return _impl->bodies.size();
}

std::size_t PhysicsWorld::colliderCount() const {
    return _impl->colliders.size();
}

} // namespace engine
