/*
 * Casts rays through all scene worlds and merges their answers into hits on components. Both casts
 * first bring the worlds in line with the scene through syncAll(), then ask each world in turn and
 * convert the result with toHit(). Gravity is handed through to PhysicsScenes.
 */
#include "engine/physics/Physics.h"

#include "engine/core/SceneObject.h"
#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsBody.h"
#include "engine/physics/detail/PhysicsScenes.h"

#include <algorithm>

namespace engine {

using detail::PhysicsScenes;

namespace {

RayHit toHit(const WorldRayHit& h) {
    // The tag must be the Collider itself, as the cast cannot check it. body() is null for a
    // static collider.
    auto* c = static_cast<Collider*>(h.user);
    RayHit out;
    out.point = h.point;
    out.normal = h.normal;
    out.distance = h.distance;
    out.collider = Ref<Collider>(c);
    out.body = Ref<PhysicsBody>(c->body());
    out.object = Ref<SceneObject>(&c->sceneObject());
    return out;
}

} // namespace

std::optional<RayHit> Physics::rayCast(vec3 origin, vec3 direction, const RayQuery& query) {
    PhysicsScenes& scenes = PhysicsScenes::instance();
    scenes.syncAll();
    std::optional<WorldRayHit> best;
    // On equal distances the world listed first wins.
    for (auto& w : scenes.worlds())
        if (auto h = w->world.rayCast(origin, direction, query))
            if (!best || h->distance < best->distance) best = h;
    if (!best) return std::nullopt;
    return toHit(*best);
}

std::vector<RayHit> Physics::rayCastAll(vec3 origin, vec3 direction, const RayQuery& query) {
    PhysicsScenes& scenes = PhysicsScenes::instance();
    scenes.syncAll();
    std::vector<WorldRayHit> all;
    for (auto& w : scenes.worlds()) {
        auto hits = w->world.rayCastAll(origin, direction, query);
        all.insert(all.end(), hits.begin(), hits.end());
    }
    // The lists of two worlds joined are not in order: 1, 5 and then 3 become 1, 3, 5 here. The
    // sort is stable, so ties keep the order of the worlds.
    std::stable_sort(all.begin(), all.end(), [](const WorldRayHit& a, const WorldRayHit& b) {
        return a.distance < b.distance;
    });
    std::vector<RayHit> out;
    out.reserve(all.size());
    for (auto& h : all)
        out.push_back(toHit(h));
    return out;
}

vec3 Physics::gravity() {
    return PhysicsScenes::instance().gravity();
}

void Physics::setGravity(vec3 gravity) {
    PhysicsScenes::instance().setGravity(gravity);
}

int Physics::worldCount() {
    return int(PhysicsScenes::instance().worlds().size());
}

} // namespace engine
