#pragma once
// "SampleScene": the feeding game. The player taps the water to drop food; the fish notices the
// nearest item, turns, swims to it and eats it, and the score counts the items eaten.
#include "engine/core/Scene.h"

namespace varnelar::scenes {

inline constexpr const char* GameName = "SampleScene";
inline constexpr int GameIndex = 3;

void buildGameScene(engine::Scene& scene);

} // namespace varnelar::scenes
