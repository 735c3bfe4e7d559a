#pragma once
// The platforms the app knows. Only folder layout and a few device facts differ between them.
#include <optional>
#include <string_view>

namespace engine {

enum class Platform {
    Android,
    IOS,
    MacOS, // the standalone macOS player
    Other, // every other desktop build (Linux, Windows) and tools
};

// "Android", "iOS", "macOS" or "Other".
std::string_view platformName(Platform platform);

// Reads a name as written by platformName, ignoring case; nullopt for an unknown name.
std::optional<Platform> parsePlatform(std::string_view name);

} // namespace engine
