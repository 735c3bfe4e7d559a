#include "app/foundation/Deployment.h"

#include "engine/core/Log.h"
#include "engine/json/Json.h"
#include "engine/json/Value.h"
#include "engine/platform/Application.h"
#include "engine/storage/FileSystem.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <limits>

namespace varnelar {
namespace {

// Each a time limit of every transfer (engine::WebRequest::Limits); a key left out keeps its
// default, 0 switches the limit off.
constexpr int NotGiven = std::numeric_limits<int>::min();
struct TransferLimitsFile {
    int connect_seconds = NotGiven;
    int overall_seconds = NotGiven;
    int low_speed_bytes_per_second = NotGiven;
    int low_speed_seconds = NotGiven;
};
ENGINE_JSON_RECORD(TransferLimitsFile, connect_seconds, overall_seconds, low_speed_bytes_per_second,
                   low_speed_seconds)

struct DeploymentFile {
    std::string stage;
    std::string api_get_file;
    std::vector<std::string> api_addresses;
    std::string api_key_file;
    ServiceHosts hosts;
    std::string ca_file;
    std::string version_api;
    std::string app_version;
    int version_parlune_api = 0;
    int version_get_file_api = 0;
    std::string version_text;
    bool clear_cache = true;
    std::string platform;
    std::string persistent_data;
    std::string app_data;
    std::string gallery_folder;
    std::string permissions;
    std::string safety_notes;
    TransferLimitsFile transfer_limits;
};
ENGINE_JSON_RECORD(DeploymentFile, stage, api_get_file, api_addresses, api_key_file, hosts, ca_file,
                   version_api, app_version, version_parlune_api, version_get_file_api,
                   version_text, clear_cache, platform, persistent_data, app_data, gallery_folder,
                   permissions, safety_notes, transfer_limits)

using engine::json::Error;

// Relative paths are taken from the config's folder and made absolute, since the storage root
// built from them becomes a file URL.
std::string resolvePath(const std::string& path, const std::string& baseDir) {
    // An empty path must stay empty, because applyPlatformOverrides takes that as "not set";
    // joined with baseDir it would name the config's own folder.
    if (path.empty() || path.front() == '/') return path;
    std::error_code error;
    const auto joined =
        baseDir.empty() ? std::filesystem::path(path) : std::filesystem::path(baseDir) / path;
    // With baseDir "/srv/app", "../data" becomes "/srv/data". The dots are removed in the text
    // alone, so the path need not exist.
    const auto absolute = std::filesystem::absolute(joined, error).lexically_normal();
    // If the absolute form cannot be found, the joined path is used rather than failing the whole
    // config.
    return error ? joined.string() : absolute.string();
}

// Keys the file may hold; anything else is most likely a typo that would silently change nothing.
constexpr std::string_view KnownKeys[] = {"stage",
                                          "api_get_file",
                                          "api_addresses",
                                          "api_key_file",
                                          "hosts",
                                          "ca_file",
                                          "version_api",
                                          "app_version",
                                          "version_parlune_api",
                                          "version_get_file_api",
                                          "version_text",
                                          "clear_cache",
                                          "platform",
                                          "persistent_data",
                                          "app_data",
                                          "gallery_folder",
                                          "permissions",
                                          "safety_notes",
                                          "transfer_limits"};
// These are the keys inside "hosts"; warnings show them with the "hosts." prefix.
constexpr std::string_view KnownHosts[] = {"dev_api",      "prod_api",    "dev_storage",
                                           "prod_storage", "content_cdn", "catalogue_cdn"};

template <std::size_t N>
void warnUnknown(const engine::json::Value& object, const std::string_view (&known)[N],
                 const std::string& where) {
    // Only an object has keys to compare; any other value is passed over without a warning.
    if (!object.isObject()) return;
    for (const auto& key : object.keys())
        if (std::find(std::begin(known), std::end(known), key) == std::end(known))
            engine::Log::warning("config: unknown key '" + where + key + "' is ignored");
}

// Text files often end in a line break, which would otherwise become part of the key. Only the end
// is trimmed; leading spaces and tabs stay.
std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' '))
        s.pop_back();
    return s;
}

// Whole lines starting with "//" (after blanks) are comments, as `config init` writes them;
// blanked, not removed, so that parse errors keep their line numbers.
std::string withoutCommentLines(std::string_view text) {
    std::string out(text);
    std::size_t at = 0;
    while (at < out.size()) {
        std::size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        std::size_t first = out.find_first_not_of(" \t", at);
        if (first != std::string::npos && first + 1 < end && out[first] == '/' &&
            out[first + 1] == '/')
            std::fill(out.begin() + static_cast<std::ptrdiff_t>(first),
                      out.begin() + static_cast<std::ptrdiff_t>(end), ' ');
        at = end + 1;
    }
    return out;
}

} // namespace

engine::json::Result<Deployment> parseDeployment(std::string_view raw, const std::string& baseDir) {
    const std::string stripped = withoutCommentLines(raw);
    const std::string_view text = stripped;
    auto file = engine::json::read<DeploymentFile>(text);
    if (!file) return Error{"config: " + file.error()};
    if (auto tree = engine::json::parse(text)) {
        warnUnknown(tree.value(), KnownKeys, "");
        warnUnknown(tree.value()["hosts"], KnownHosts, "hosts.");
    }
    const DeploymentFile& f = file.value();
    Deployment d;

    if (f.stage == "I" || f.stage.empty())
        d.stage = Staging::I;
    else if (f.stage == "II")
        d.stage = Staging::II;
    else if (f.stage == "III")
        d.stage = Staging::III;
    else
        return Error{"config: stage '" + f.stage + "' is not one of I, II, III"};

    using K = ConfigSettingAPI::APIGETFILE;
    if (f.api_get_file == "GET_FILE_DEV" || f.api_get_file.empty())
        d.apiGetFile = K::GET_FILE_DEV;
    else if (f.api_get_file == "GET_MULT_DEV")
        d.apiGetFile = K::GET_MULT_DEV;
    else if (f.api_get_file == "GET_FILE_PRD")
        d.apiGetFile = K::GET_FILE_PRD;
    else if (f.api_get_file == "GET_MULT_PRD")
        d.apiGetFile = K::GET_MULT_PRD;
    else
        return Error{"config: api_get_file '" + f.api_get_file +
                     "' is not one of GET_FILE_DEV, GET_MULT_DEV, GET_FILE_PRD, GET_MULT_PRD"};

    if (const TransferLimitsFile& t = f.transfer_limits;
        t.connect_seconds != NotGiven || t.overall_seconds != NotGiven ||
        t.low_speed_bytes_per_second != NotGiven || t.low_speed_seconds != NotGiven) {
        engine::WebRequest::Limits limits;
        const struct {
            int value;
            long& into;
            const char* key;
        } given[] = {{t.connect_seconds, limits.connectSeconds, "connect_seconds"},
                     {t.overall_seconds, limits.overallSeconds, "overall_seconds"},
                     {t.low_speed_bytes_per_second, limits.lowSpeedBytesPerSecond,
                      "low_speed_bytes_per_second"},
                     {t.low_speed_seconds, limits.lowSpeedSeconds, "low_speed_seconds"}};
        for (const auto& g : given) {
            if (g.value == NotGiven) continue;
            if (g.value < 0)
                return Error{std::string("config: transfer_limits.") + g.key +
                             " must be 0 (no limit) or more"};
            g.into = g.value;
        }
        d.transferLimits = limits;
    }
    d.apiAddresses = f.api_addresses;
    d.hosts = f.hosts;
    d.caFile = resolvePath(f.ca_file, baseDir);
    if (!f.version_api.empty()) d.versionApi = f.version_api;
    d.appVersion = f.app_version;
    d.versionParluneApi = f.version_parlune_api;
    d.versionGetFileApi = f.version_get_file_api;
    d.clearCache = f.clear_cache;
    if (!f.platform.empty()) {
        d.platform = engine::parsePlatform(f.platform);
        if (!d.platform)
            return Error{"config: platform '" + f.platform +
                         "' is not one of android, ios, macos, other"};
    }
    d.persistentData = resolvePath(f.persistent_data, baseDir);
    d.appData = resolvePath(f.app_data, baseDir);
    d.galleryFolder = resolvePath(f.gallery_folder, baseDir);
    if (!f.permissions.empty() && f.permissions != "granted" && f.permissions != "denied" &&
        f.permissions != "ask")
        return Error{"config: permissions '" + f.permissions +
                     "' is not one of granted, denied, ask"};
    d.permissions = f.permissions;
    if (!f.safety_notes.empty()) d.safetyNotes = f.safety_notes;
    d.versionText = f.version_text.empty() ? versionTagOf(d) : f.version_text;

    if (const char* env = std::getenv("VARNELAR_API_KEY"); env && *env) {
        d.apiKey = env;
    } else if (!f.api_key_file.empty()) {
        std::string keyPath = resolvePath(f.api_key_file, baseDir);
        auto key = engine::FileSystem::readAllText(keyPath);
        if (!key) return Error{"config: cannot read the API key file " + keyPath};
        d.apiKey = trimmed(*key);
    }
    return d;
}

engine::json::Result<Deployment> loadDeployment(const std::string& path) {
    auto text = engine::FileSystem::readAllText(path);
    if (!text) return Error{"config: cannot read " + path};
    // "conf/app.json" gives the base folder "conf", and a bare "app.json" gives ".", the working
    // folder.
    auto slash = path.rfind('/');
    return parseDeployment(*text, slash == std::string::npos ? "." : path.substr(0, slash));
}

void applyPlatformOverrides(const Deployment& d) {
    using engine::Application;
    // Only values present in the config are applied; for the others Application keeps what it has.
    if (d.platform) Application::setPlatform(d.platform);
    if (!d.persistentData.empty()) Application::setPersistentDataFolder(d.persistentData);
    if (!d.appData.empty()) Application::setApplicationDataFolder(d.appData);
}

// Uses a temporary AppsVersion, so this tag and the one built in the scene have the same format.
// Its _UIText is empty, so no label on the screen changes.
std::string versionTagOf(const Deployment& d) {
    AppsVersion v;
    v._Staging = d.stage;
    v._VersionParluneAPI = d.versionParluneApi;
    v._VersionGetFileAPI = d.versionGetFileApi;
    v._applicationVersion = d.appVersion;
    v.SetVersion();
    return v._VersionText;
}

} // namespace varnelar
