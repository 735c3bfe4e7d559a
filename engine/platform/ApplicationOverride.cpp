/*
 * Takes a snapshot of all overrides on construction and writes it back on destruction; in between,
 * the chained setters change Application's process-wide state directly. Other threads therefore
 * see the overrides too, and nested scopes must end in reverse order of creation.
 */
#include "engine/platform/ApplicationOverride.h"

#include <utility>

namespace engine {

ApplicationOverride::ApplicationOverride() : _saved(Application::overrides()) {}

ApplicationOverride::~ApplicationOverride() {
    // Restores the full set, so a fact that had no override before loses the one given here.
    Application::setOverrides(std::move(_saved));
}

ApplicationOverride& ApplicationOverride::platform(Platform platform) {
    Application::setPlatform(platform);
    return *this;
}

ApplicationOverride& ApplicationOverride::deviceModel(std::string model) {
    Application::setDeviceModel(std::move(model));
    return *this;
}

ApplicationOverride& ApplicationOverride::persistentDataFolder(std::string folder) {
    Application::setPersistentDataFolder(std::move(folder));
    return *this;
}

ApplicationOverride& ApplicationOverride::applicationDataFolder(std::string folder) {
    Application::setApplicationDataFolder(std::move(folder));
    return *this;
}

ApplicationOverride& ApplicationOverride::packagedAssetsFolder(std::string folder) {
    Application::setPackagedAssetsFolder(std::move(folder));
    return *this;
}

} // namespace engine
