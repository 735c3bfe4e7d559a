#pragma once
// Drops food into the feeding game: at the point of a pending tap, else at a random point near a
// random spawn pivot; on its own after 1 second and then every 15 seconds.
#include "app/game/Food.h"
#include "engine/core/Component.h"
#include "engine/core/Fields.h"

#include <vector>

namespace VarnelStudio::Tools {

class FoodSpawner : public engine::BehaviourComponent<FoodSpawner> {
public:
    static constexpr float FirstSpawn = 1;
    static constexpr float SpawnInterval = 15;
    static constexpr float ItemScale = 0.13f;

    std::vector<engine::Ref<engine::SceneObject>> _PivotSpawnPos;
    engine::vec3 _RangeSpawnPos{0};
    engine::Ref<engine::SceneObject> _TargetDirection;
    engine::vec3 _TouchPos{0};
    std::vector<engine::Ref<Food>> _Foods;

    engine::vec3 touchPos() const { return _TouchPos; }
    void touchPos(engine::vec3 point) { _TouchPos = point; }

    // The new item, or nullptr when there are no templates or pivots (a warning says which).
    Food* Spawn();

protected:
    void beforeFirstFrame() override;

private:
    engine::Routine RepeatSpawn();

public:
    ENGINE_FIELDS(_PivotSpawnPos, _RangeSpawnPos, _TargetDirection, _TouchPos, _Foods)
};

} // namespace VarnelStudio::Tools
