#pragma once
// Reads the touch screen of the feeding game: a touch of 0.2 s or less that is not over the UI
// drops food 4 or 5 units in front of the camera under the point where it began, with a sound.
#include "app/game/FoodSpawner.h"
#include "engine/core/Component.h"
#include "engine/core/Fields.h"

namespace varnelar {

class FeedTheFish : public engine::BehaviourComponent<FeedTheFish> {
public:
    static constexpr float TapSeconds = 0.2f;
    static constexpr int FoodDropSound = 2;

    engine::Ref<VarnelStudio::Tools::FoodSpawner> foodSpawner;
    float TouchTime = 0;
    engine::vec2 StartTouch{0};

    static bool IsPointerOverUIObject();

protected:
    void onFrame() override;

private:
    void Drop();

public:
    ENGINE_FIELDS(foodSpawner, TouchTime, StartTouch)
};

} // namespace varnelar
