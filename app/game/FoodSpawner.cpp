/*
 * Clones a randomly chosen food template, places and activates the clone, then hands it a point to
 * head for. The timed routine and outside callers share Spawn, so whichever call comes first uses
 * up a point waiting in _TouchPos. With no usable template or pivot, Spawn logs a warning and the
 * routine simply tries again at its next interval.
 */
#include "app/game/FoodSpawner.h"

#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/core/Runtime.h"

namespace VarnelStudio::Tools {

using engine::Random;
using engine::vec3;

void FoodSpawner::beforeFirstFrame() {
    startRoutine(RepeatSpawn());
}

engine::Routine FoodSpawner::RepeatSpawn() {
    co_await engine::wait::seconds(FirstSpawn);
    for (;;) {
        Spawn();
        co_await engine::wait::seconds(SpawnInterval);
    }
}

Food* FoodSpawner::Spawn() {
    if (_Foods.empty() || _PivotSpawnPos.empty()) {
        engine::Log::warning(_Foods.empty() ? "FoodSpawner: no food templates, nothing spawned"
                                            : "FoodSpawner: no spawn pivots, nothing spawned");
        return nullptr;
    }
    const int i = Random::range(0, static_cast<int>(_Foods.size()));
    const Food* original = _Foods[static_cast<std::size_t>(i)].get();
    const int k = Random::range(0, static_cast<int>(_PivotSpawnPos.size()));
    const engine::SceneObject* pivot = _PivotSpawnPos[static_cast<std::size_t>(k)].get();
    if (!original || !pivot) {
        engine::Log::warning(
            "FoodSpawner: a food template or spawn pivot is gone, nothing spawned");
        return nullptr;
    }
    Food* food = engine::copyObject(original->sceneObject()).get<Food>();

    vec3 position = _TouchPos;
    // A near-zero vector stands for "no pending point", so a point at the origin counts as none.
    // Otherwise each axis is drawn around the pivot: pivot x 2 with range 0.5 gives 1.5 to 2.5.
    if (engine::math::dot(_TouchPos, _TouchPos) < 9.9999994e-11f) {
        const vec3 p = pivot->transform().position();
        const vec3 r = _RangeSpawnPos;
        const float x = Random::range(p.x - r.x, p.x + r.x);
        const float y = Random::range(p.y - r.y, p.y + r.y);
        const float z = Random::range(p.z - r.z, p.z + r.z);
        position = {x, y, z};
    }
    auto& item = food->sceneObject();
    item.transform().setPosition(position);
    item.transform().setLocalScale(vec3(ItemScale));
    item.transform().setRotation(engine::math::Identity);
    item.setActive(true);
    food->Initialize(_TargetDirection ? _TargetDirection->transform().position() : vec3(0));
    // Clearing the point sends the next spawn back to a random place.
    _TouchPos = vec3(0);
    return food;
}

} // namespace VarnelStudio::Tools
