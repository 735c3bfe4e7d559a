/*
 * Names the food kinds and stores the drop point on a food item, looking up the item's movement
 * handler on the first call.
 */
#include "app/game/Food.h"

namespace VarnelStudio::Tools {

const char* enumLabel(FoodType type) {
    switch (type) {
    case FoodType::SMALL_FISH:
        return "SMALL_FISH";
    case FoodType::MEDIUM_FISH:
        return "MEDIUM_FISH";
    case FoodType::LARGE_FISH:
        return "LARGE_FISH";
    }
    return "";
}

void Food::Initialize(engine::vec3 target) {
    // Looked up once and kept, so later calls reuse the same reference; a failed lookup is tried
    // again on the next call.
    if (!_MovementHandler) _MovementHandler = get<Tools::MovementHandler>();
    _TargetDirection = target;
}

} // namespace VarnelStudio::Tools
