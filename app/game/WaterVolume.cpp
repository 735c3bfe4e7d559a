/*
 * Listens for overlaps only between being enabled and disabled, and changes the physics settings
 * of each body that enters.
 */
#include "app/game/WaterVolume.h"

#include "engine/physics/PhysicsBody.h"

namespace varnelar {

void WaterVolume::onEnabled() {
    _water = get<engine::Collider>();
    if (_water) _water->overlapBegan.add(this, &WaterVolume::entered);
}

void WaterVolume::onDisabled() {
    if (_water) _water->overlapBegan.remove(this, &WaterVolume::entered);
}

void WaterVolume::entered(engine::Collider& other) {
    engine::PhysicsBody* body = other.body();
    // Colliders without a body and kinematic bodies are left untouched.
    if (!body || body->kinematic()) return;
    body->setUseGravity(false);
    body->setDrag(_Drag);
}

} // namespace varnelar
