#pragma once
// The kinds of food and the feeding loop's record of the item it has chosen.
#include "engine/core/Fields.h"
#include "engine/core/Ref.h"

namespace VarnelStudio::Tools {

class Food;

enum class FoodType { SMALL_FISH = 0, MEDIUM_FISH = 1, LARGE_FISH = 2 };

const char* enumLabel(FoodType type);

struct FoodData {
    FoodType Type = FoodType::SMALL_FISH;
    engine::Ref<Food> FoodObject;
};
ENGINE_FIELD_RECORD(FoodData, Type, FoodObject)

} // namespace VarnelStudio::Tools
