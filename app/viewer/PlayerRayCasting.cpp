/*
 * Keeps at most one renderer highlighted, the one the ray met last. The renderer's own material is
 * held in originalMaterial while a tinted one replaces it, and goes back when the ray finds
 * another renderer or nothing.
 */
#include "app/viewer/PlayerRayCasting.h"

#include "engine/core/SceneObject.h"
#include "engine/physics/Physics.h"

namespace varnelar {

void PlayerRayCasting::restore() {
    if (rend) rend->setCommonMaterial(originalMaterial);
}

void PlayerRayCasting::onFrame() {
    engine::RayQuery query;
    query.maxDistance = distanceToSee;
    const auto hit = distanceToSee > 0 ? engine::Physics::rayCast(transform().position(),
                                                                  transform().forward(), query)
                                       : std::nullopt;
    if (!hit) {
        restore();
        rend = nullptr;
        return;
    }
    engine::MeshView* r = hit->object ? hit->object->get<engine::MeshView>() : nullptr;
    if (r == rend.get()) return; // the same object, or none again
    if (!r) return;              // an object without a renderer leaves the highlight alone
    // Must come before rend and originalMaterial are overwritten, since it needs the old pair.
    restore();
    rend = r;
    originalMaterial = r->commonMaterial();
    // Tinting a clone leaves other objects that share the material unchanged.
    tempMaterial = originalMaterial ? originalMaterial->clone() : engine::Material::create();
    tempMaterial->setColor(highlightColor);
    r->setMaterial(tempMaterial);
}

} // namespace varnelar
