#pragma once
// The deployment's settings, from one JSON config file and the environment (never from the
// source): stage, endpoints, hosts, API key, version numbers, folders. See the README for keys.
#include "app/foundation/AppsVersion.h"
#include "app/foundation/ConfigSettingAPI.h"
#include "engine/json/Result.h"
#include "engine/net/WebRequest.h"
#include "engine/platform/Platform.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnelar {

// What "Safety notes" shows when the config sets no text of the maker's own.
inline constexpr std::string_view SampleSafetyNotes =
    "Play where you can see around you: watch for steps, furniture and traffic while you look "
    "through the screen. Take a break every 30 minutes. Small printed parts are not for "
    "children under 3.";

struct Deployment {
    Staging stage = Staging::I;
    ConfigSettingAPI::APIGETFILE apiGetFile = ConfigSettingAPI::APIGETFILE::GET_FILE_DEV;
    std::vector<std::string> apiAddresses; // empty: the endpoint constants of the hosts
    std::string apiKey;                    // never logged or shown
    ServiceHosts hosts;
    std::string caFile;
    std::string versionApi = "v1";
    std::string appVersion;
    int versionParluneApi = 0;
    int versionGetFileApi = 0;
    std::string versionText; // empty: built as SetVersion would
    bool clearCache = true;
    std::optional<engine::Platform> platform;
    std::string persistentData;
    std::string appData;
    std::string galleryFolder; // empty: the user's pictures and videos folders
    std::string permissions;   // "granted", "denied" or "ask"; empty: granted
    std::string safetyNotes = std::string(SampleSafetyNotes);
    // Time limits of every transfer; none given: the engine's defaults.
    std::optional<engine::WebRequest::Limits> transferLimits;
};

// Reads the file (whole lines starting with "//" are comments); the environment variable
// VARNELAR_API_KEY overrides api_key_file. Relative paths in the file are taken from the file's
// folder.
engine::json::Result<Deployment> loadDeployment(const std::string& path);
engine::json::Result<Deployment> parseDeployment(std::string_view text, const std::string& baseDir);

// Platform and folder overrides of the deployment, applied to engine::Application.
void applyPlatformOverrides(const Deployment& deployment);

// The tag SetVersion builds for these settings.
std::string versionTagOf(const Deployment& deployment);

} // namespace varnelar
