#pragma once
// A fish of simple meshes with its animation state machine, for scenes that have no content
// bundle to take one from: the swim blend ("horizontal", "vertical", "speed"), an idle clip and
// the eat clip ("action" with "action_type" 2) whose events call DoEventAction at the bite and
// EndDoAction at its end.
#include "engine/assets/Color.h"
#include "engine/core/SceneObject.h"

namespace VarnelStudio::Tools {

struct FishModel {
    static constexpr float EatLength = 1.0f; // seconds
    static constexpr float BiteTime = 0.45f; // seconds into the eat clip

    engine::SceneObject* root = nullptr;  // carries the Animator
    engine::SceneObject* mouth = nullptr; // at the tip of the snout
};

// Builds the parts under `root` (facing +Z, about 1 unit long) and adds an Animator to it.
FishModel buildFishModel(engine::SceneObject& root, engine::Color body, engine::Color fins);

} // namespace VarnelStudio::Tools
