#pragma once
// Puts `material2` into the second material slot of a renderer once the object's animation
// state machine reports action 2; nothing puts the old one back.
#include "engine/animation/Animator.h"
#include "engine/assets/Material.h"
#include "engine/core/Component.h"
#include "engine/core/Fields.h"
#include "engine/render/MeshView.h"

#include <memory>
#include <vector>

namespace varnelar {

class ChangeMaterial : public engine::BehaviourComponent<ChangeMaterial> {
public:
    static constexpr int SwapAction = 2;

    std::vector<std::shared_ptr<engine::Material>> mats;
    std::shared_ptr<engine::Material> material2;
    engine::Ref<engine::MeshView> render;
    engine::Ref<engine::Animator> animator;

protected:
    void beforeFirstFrame() override { animator = get<engine::Animator>(); }
    void onFrame() override;

private:
    bool _warned = false;

public:
    ENGINE_FIELDS(mats, material2, render, animator)
};

} // namespace varnelar
