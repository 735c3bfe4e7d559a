#pragma once
// The fish of the feeding game: every 0.05 s it picks the food item nearest to its mouth, swims
// to it, and eats it with its animation; the bite destroys the item and counts a point. A
// countdown of `time` seconds shows the end panel when it runs out.
#include "app/game/AnimationHandler.h"
#include "app/game/Food.h"
#include "app/game/FoodData.h"
#include "app/game/MovementHandler.h"
#include "engine/core/Component.h"
#include "engine/core/Fields.h"

namespace VarnelStudio::Tools {

class FoodChecker : public engine::BehaviourComponent<FoodChecker> {
public:
    static constexpr const char* SceneName = "SampleScene";
    static constexpr float CheckInterval = 0.05f;

    float time = 30;
    engine::Ref<engine::SceneObject> _panelEnd;
    FoodData _FoodData;
    float _EatAnimationTimeLength = 0;
    engine::Ref<engine::SceneObject> _Mouth;
    bool _IsEating = false;
    float _score = 0;

    // For the end panel's button.
    void ReloadScene();

protected:
    void beforeFirstFrame() override;

private:
    void StartCheck();
    engine::Routine CheckRoutine();
    engine::Routine CheckToFindingFoodRoutine();
    engine::Routine TimerRoutine();
    void Eat();
    void OnEat();
    void EndEat();
    engine::vec3 mouthPosition() const;

    engine::Ref<AnimationHandler> _AnimHandler;
    engine::Ref<MovementHandler> _MovementHandler;
    engine::vec3 _CurrentTargetDirection{0};

public:
    ENGINE_FIELDS(time, _panelEnd, _FoodData, _EatAnimationTimeLength, _Mouth, _IsEating, _score,
                  _AnimHandler, _MovementHandler, _CurrentTargetDirection)
};

} // namespace VarnelStudio::Tools
