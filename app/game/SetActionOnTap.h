#pragma once
// Tapping its object sets an integer parameter of the object's animation state machine (the
// coral's "action", which its material swap watches).
#include "engine/animation/Animator.h"
#include "engine/core/Component.h"
#include "engine/core/Fields.h"

#include <string>

namespace varnelar {

class SetActionOnTap : public engine::BehaviourComponent<SetActionOnTap> {
public:
    std::string parameter = "action";
    int value = 2;

    void onTap() override {
        if (auto* animator = get<engine::Animator>()) animator->setInteger(parameter, value);
    }

    ENGINE_FIELDS(parameter, value)
};

} // namespace varnelar
