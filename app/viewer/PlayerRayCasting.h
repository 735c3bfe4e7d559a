#pragma once
// A gaze pointer: a ray along its object's forward axis tints the first object it hits, and
// gives the previous one back its own look.
#include "engine/assets/Color.h"
#include "engine/assets/Material.h"
#include "engine/core/Component.h"
#include "engine/render/MeshView.h"

#include <memory>

namespace varnelar {

class PlayerRayCasting : public engine::BehaviourComponent<PlayerRayCasting> {
public:
    float distanceToSee = 0; // 0: the ray hits nothing until the scene sets a length
    engine::Color highlightColor{0, 1, 0, 1};
    std::shared_ptr<engine::Material> originalMaterial;
    std::shared_ptr<engine::Material> tempMaterial;
    engine::Ref<engine::MeshView> rend; // the highlighted renderer, or none

protected:
    void beforeFirstFrame() override { highlightColor = {0, 1, 0, 1}; }
    void onFrame() override;

private:
    void restore();
};

} // namespace varnelar
