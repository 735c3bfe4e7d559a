#pragma once
// The app's scenes, wired from the deployment's settings.
#include "app/foundation/Deployment.h"
#include "engine/core/Scenes.h"

#include <string>
#include <vector>

namespace varnelar::scenes {

inline constexpr const char* StartupName = "Startup";
inline constexpr const char* LoginName = "LoginScene";

// Names of the start-up scene's controls, for the runner and tests.
inline constexpr const char* StartButton = "StartButton";
inline constexpr const char* CautionButton = "CautionButton";
inline constexpr const char* FailureNotice = "FailureNotice";
inline constexpr const char* DismissButton = "DismissButton";
inline constexpr const char* RetryButton = "RetryButton";
inline constexpr const char* SafetyPanel = "SafetyPanel";
inline constexpr const char* SafetyCloseButton = "SafetyCloseButton";
inline constexpr const char* EnterArButton = "EnterArButton";
inline constexpr const char* EnterGameButton = "EnterGameButton";

// What a run that has no use for some of the scenes' set-up leaves out.
struct Options {
    // The sound player's clips are decoded from the packaged files; a run that plays nothing (a
    // headless sync) keeps the player with its clips named but silent.
    bool decodeSounds = true;
};

// Registers the start-up scene (build index 0), "LoginScene" (1) and "ARScene" (2).
void registerAll(engine::Scenes& scenes, const Deployment& deployment, Options options = {});

// The names registerAll registers, in build order.
std::vector<std::string> sceneNames();
// True when registerAll registers `name`; otherwise prints "COMMAND: no scene named 'X' (scenes:
// …)".
bool checkSceneName(const std::string& name, const char* command);

} // namespace varnelar::scenes
