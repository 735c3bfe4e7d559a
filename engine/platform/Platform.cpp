/*
 * Converts platforms to names and back, with parsing done by comparing against platformName's own
 * output so the two directions cannot drift apart.
 */
#include "engine/platform/Platform.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace engine {
namespace {

// A platform left out of this list still has a name but cannot be parsed.
constexpr std::array<Platform, 4> allPlatforms = {Platform::Android, Platform::IOS, Platform::MacOS,
                                                  Platform::Other};

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    // The unsigned char parameters matter: std::tolower is undefined for negative char values.
    return std::ranges::equal(
        a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

} // namespace

std::string_view platformName(Platform platform) {
    switch (platform) {
    case Platform::Android:
        return "Android";
    case Platform::IOS:
        return "iOS";
    case Platform::MacOS:
        return "macOS";
    case Platform::Other:
        break;
    }
    // Placed after the switch so that a value outside the enum also gets a name.
    return "Other";
}

std::optional<Platform> parsePlatform(std::string_view name) {
    for (Platform platform : allPlatforms)
        if (equalIgnoringCase(name, platformName(platform))) return platform;
    return std::nullopt;
}

} // namespace engine
