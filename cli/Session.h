#pragma once
// What every command that runs the app does first: find the deployment and apply it.
#include "app/foundation/Deployment.h"
#include "cli/Inspect.h"

#include <CLI/CLI.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace service {
class ContentService;
}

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

// The options every command that runs the app shares: the config, the scene to start in, the
// screen size, the frames to run, the inspector's dump, the feed and the device's motion.
struct AppOptions {
    std::string config;
    std::string scene;
    std::string size;
    long frames = 0;
    inspect_option::Options inspect;
    FeedOptions feed;
    std::string motion; // recorded device rotation, CSV
};
// Adds them to `sub`; `framesHelp` says what --frames means there, `minFrames` its least value.
void addAppOptions(CLI::App* sub, AppOptions& options, const std::string& framesHelp,
                   long minFrames);

// The config a run uses: the given path, else $VARNELAR_CONFIG, else the user's config
// ($XDG_CONFIG_HOME/varnelar/config.json, ~/.config/… without it) when that file exists; empty
// when there is none.
std::string findConfig(const std::string& given);
// Where `config init` writes and findConfig looks last.
std::string userConfigPath();

// The built-in sample content, published at build time beside the executables.
std::string sampleContentFolder();

// A run's deployment, and the content service of the built-in sample while the run lasts.
struct Session {
    varnelar::Deployment deployment;
    std::unique_ptr<service::ContentService> builtInService;
    Session();
    ~Session();
    Session(Session&&) noexcept;
    Session& operator=(Session&&) noexcept;
};

// Finds, reads and applies the config (platform and folder overrides, CA file). Without one the
// app runs on the built-in sample content: its content service starts here, on free loopback
// ports. Prints the reason and returns nullopt when the config cannot be used or the data folder
// cannot be written.
std::optional<Session> prepare(const std::string& configPath);

} // namespace session
