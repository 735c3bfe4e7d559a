#pragma once
// What every command that runs the app does first: read the deployment and apply it.
#include "app/foundation/Deployment.h"

#include <optional>
#include <string>

namespace session {

// Reads and applies the config (platform and folder overrides, CA file). Without a config the
// app runs with empty hosts and its folders in a fresh temporary folder. Prints the reason and
// returns nullopt when the config cannot be used.
std::optional<varnelar::Deployment> prepare(const std::string& configPath);

} // namespace session
