#pragma once
// A food item of the feeding game: its kind and the point it was given when it was dropped.
#include "app/game/FoodData.h"
#include "app/game/MovementHandler.h"
#include "engine/core/Component.h"
#include "engine/core/Fields.h"

namespace VarnelStudio::Tools {

class Food : public engine::BehaviourComponent<Food> {
public:
    FoodType _Type = FoodType::SMALL_FISH;
    engine::vec3 _TargetDirection{0};
    engine::Ref<Tools::MovementHandler> _MovementHandler;

    FoodType Type() const { return _Type; }
    Tools::MovementHandler* MovementHandler() const { return _MovementHandler.get(); }

    // Records the point; no move is started on a food item.
    void Initialize(engine::vec3 target);

    ENGINE_FIELDS(_Type, _TargetDirection, _MovementHandler)
};

} // namespace VarnelStudio::Tools
