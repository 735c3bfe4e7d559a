#pragma once
// Tapping its object fires the "action" trigger of the object's animation state machine.
#include "engine/animation/Animator.h"
#include "engine/core/Component.h"
#include "engine/core/Fields.h"

namespace varnelar {

class GotMyAction : public engine::BehaviourComponent<GotMyAction> {
public:
    engine::Ref<engine::Animator> animator;

    void onTap() override;

protected:
    void beforeFirstFrame() override { animator = get<engine::Animator>(); }

public:
    ENGINE_FIELDS(animator)
};

} // namespace varnelar
