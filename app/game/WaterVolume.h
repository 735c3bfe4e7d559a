#pragma once
// The water of the feeding game, a trigger collider: a body that falls into it stops falling and
// is slowed by the water's drag, so food hangs where it came to rest.
#include "engine/core/Component.h"
#include "engine/core/Fields.h"
#include "engine/physics/Collider.h"

namespace varnelar {

class WaterVolume : public engine::BehaviourComponent<WaterVolume> {
public:
    float _Drag = 4;

protected:
    void onEnabled() override;
    void onDisabled() override;

private:
    void entered(engine::Collider& other);
    engine::Ref<engine::Collider> _water;

public:
    ENGINE_FIELDS(_Drag)
};

} // namespace varnelar
