#pragma once
// The app's sound player and its clip list, shipped in the packaged assets folder under
// "Sounds/": 0 photo shutter, 1 video end, 2 food drop, 3 reef theme, 4 mid-water theme.
#include "engine/core/Scene.h"

namespace varnelar::scenes {

inline constexpr const char* SoundFiles[] = {"photo_shutter.ogg", "video_end.ogg", "food_drop.ogg",
                                             "theme_reef.ogg", "theme_midwater.ogg"};
inline constexpr int ReefTheme = 3;

// Adds the kept-across-scenes sound player to `scene`, unless one already runs. Missing clip
// files are named in one warning; they stay silent. Without `decode` every clip is silent, named
// after its file, and no file is read.
void addSoundPlayer(engine::Scene& scene, bool decode = true);

} // namespace varnelar::scenes
