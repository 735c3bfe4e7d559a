/*
 * Picks the endpoint from a table by enum value and the storage path by deployment stage.
 */
#include "app/foundation/ConfigSettingAPI.h"

#include "app/foundation/AppsVersion.h"
#include "engine/core/Log.h"

namespace varnelar {

std::vector<std::string> ConfigSettingAPI::defaultAddresses() const {
    // The order must follow APIGETFILE, whose value is the index used by getApiAddress.
    return {LINK_API_GET_FILE(), LINK_API_GET_MULT(), LINK_API_FILE_PROD(), LINK_API_MULT_PROD()};
}

std::optional<std::string> ConfigSettingAPI::getApiAddress() const {
    // A negative value turns into a huge unsigned one, so the single comparison below catches both
    // ends.
    auto index = static_cast<std::size_t>(apiGetFile);
    if (index >= apiAddresses.size()) {
        engine::Log::warning("ConfigSettingAPI: apiGetFile " + std::to_string(index) +
                             " has no entry in apiAddresses (" +
                             std::to_string(apiAddresses.size()) + " entries); check the config");
        return std::nullopt;
    }
    return apiAddresses[index];
}

std::string ConfigSettingAPI::getServerPath() const {
    // Without an AppsVersion instance the development path is used.
    bool production = AppsVersion::instance && AppsVersion::instance->staging() == Staging::III;
    return production ? SERVER_PATH_PROD() : SERVER_PATH_DEV();
}

} // namespace varnelar
