#pragma once
// What every command that runs the app does first: read the deployment and apply it.
#include "app/foundation/Deployment.h"

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

namespace session {

// The AR scene's camera feed: --camera SPEC (frames:PATTERN, video:FILE, v4l2:DEVICE,
// synthetic[:SEED]) and --intrinsics fx,fy,cx,cy; for the synthetic page, --synthetic-frames N
// (the camera path's length) and --synthetic-pages NAME,… (the markers on the table).
struct FeedOptions {
    std::string camera;
    std::string intrinsics;
    int syntheticFrames = 0; // 0: the default path length
    std::vector<std::string> syntheticPages;
};
void addFeedOptions(CLI::App* sub, FeedOptions& options);
// Sets the run's feed. Without --camera: the synthetic page headless, in a window the first
// webcam when there is one; in a window the synthetic path starts over at its end. Prints the
// reason and returns false when an option is malformed.
bool applyFeed(const FeedOptions& options, bool window);

// Reads and applies the config (platform and folder overrides, CA file). Without a config the
// app runs with empty hosts and its folders in a fresh temporary folder. Prints the reason and
// returns nullopt when the config cannot be used.
std::optional<varnelar::Deployment> prepare(const std::string& configPath);

} // namespace session
