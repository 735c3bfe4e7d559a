#pragma once
// The browsers' pictures, drawn in code: one per ocean zone (light and life at that depth) and
// one per creature of the marine library. Small textures, shown scaled up; a few milliseconds in
// all when the AR scene is built.
#include "engine/assets/Texture.h"

#include <memory>

namespace varnelar::scenes::pictures {

inline constexpr int ZoneCount = 4; // sunlight, twilight, midnight, abyss

std::shared_ptr<engine::Texture> oceanZone(int zone);

enum class Creature { ReefFish, SeaTurtle };
std::shared_ptr<engine::Texture> creature(Creature which);

} // namespace varnelar::scenes::pictures
