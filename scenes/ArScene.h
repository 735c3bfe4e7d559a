#pragma once
// The main AR scene: the AR camera object, the overlays of the AR screen and their panels, the
// two browsers, the description panel, the themed loading pictures, and the 360° viewer rig.
#include "engine/core/Scene.h"

namespace varnelar::scenes {

inline constexpr const char* ArName = "ARScene";

// Names of the AR scene's objects, for scripted runs and tests.
namespace ar {
inline constexpr const char* Camera = "ARCamera";
inline constexpr const char* Cover = "BlankScreen";
inline constexpr const char* Pointer = "GamePointer";
inline constexpr const char* Features = "SP_Features";
inline constexpr const char* Settings = "PanelSetting";
inline constexpr const char* Help = "PanelHelp";
inline constexpr const char* Record = "PanelRecord";
inline constexpr const char* ViewerRig = "ViewerRig";
} // namespace ar

void buildArScene(engine::Scene& scene);

} // namespace varnelar::scenes
