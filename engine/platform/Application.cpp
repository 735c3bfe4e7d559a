/*
 * Answers questions about the platform, the device and the app's folders by trying an override
 * first and a value detected from the system second. The overrides sit in one process-wide struct
 * behind a mutex, which is held just long enough to copy or move a value, so detection runs
 * outside the lock. Folder overrides lose their trailing slashes on the way in, which lets the
 * getters return them unchanged.
 */
#include "engine/platform/Application.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <utility>
#include <vector>

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>
#if defined(__APPLE__)
#include <TargetConditionals.h>
#endif

namespace engine {
namespace {

constexpr const char* appFolderName = "varnelar";

struct State {
    std::mutex mutex;
    Application::Overrides overrides;
};

// Built on first use, so a call made while other statics are still being initialised finds it
// ready.
State& state() {
    static State s;
    return s;
}

// The pointer to member lets one body serve each field. It returns a copy, which stays valid when
// another thread replaces the override after the lock is released.
template <class T> std::optional<T> overrideOf(std::optional<T> Application::Overrides::*field) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.overrides.*field;
}

template <class T>
void setOverride(std::optional<T> Application::Overrides::*field, std::optional<T> value) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.overrides.*field = std::move(value);
}

// Drops repeated slashes too: "/data//" becomes "/data". The root "/" becomes "", so that
// appending "/" and a name still gives "/name".
std::string withoutTrailingSlash(std::string path) {
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    return path;
}

// nullopt passes through and so still clears an override, while "/" turns into a set but empty
// one.
std::optional<std::string> withoutTrailingSlash(std::optional<std::string> path) {
    if (path) return withoutTrailingSlash(std::move(*path));
    return path;
}

// The iOS test comes before the plain Apple one because __APPLE__ is defined on both.
Platform builtPlatform() {
#if defined(__ANDROID__)
    return Platform::Android;
#elif defined(__APPLE__) && TARGET_OS_IPHONE
    return Platform::IOS;
#elif defined(__APPLE__)
    return Platform::MacOS;
#else
    return Platform::Other;
#endif
}

// A file that can't be opened gives an empty string, the same as an empty first line.
std::string firstLineOf(const char* file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
        line.pop_back();
    return line;
}

std::string realDeviceModel() {
    // Desktop boards name themselves through DMI; containers and other kernels may not.
    std::string product = firstLineOf("/sys/devices/virtual/dmi/id/product_name");
    if (!product.empty()) return product;
    utsname name{};
    // Gives text such as "Linux x86_64".
    if (uname(&name) == 0) return std::string(name.sysname) + " " + name.machine;
    return "unknown";
}

// pw_dir points into the local buffer, so it must be copied into the returned string before the
// buffer goes. An entry too large for the buffer counts as not found, and the result is then
// empty.
std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir)
        return found->pw_dir;
    return {};
}

std::string realExecutableFolder() {
    // Worked out once: a later change of the working directory can't move the fallback folder.
    static const std::string folder = [] {
        std::error_code error;
        auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
        if (!error && exe.has_parent_path()) return exe.parent_path().generic_string();
        auto cwd = std::filesystem::current_path(error);
        return error ? std::string(".") : cwd.generic_string();
    }();
    return withoutTrailingSlash(folder);
}

std::string realPersistentDataFolder() {
    // XDG: a relative XDG_DATA_HOME is invalid and must be ignored.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/')
        return withoutTrailingSlash(std::string(xdg)) + "/" + appFolderName;
    std::string home = homeFolder();
    if (home.empty()) return realExecutableFolder(); // no home at all
    return withoutTrailingSlash(home) + "/.local/share/" + appFolderName;
}

// Android has to be excluded by name because it defines __linux__ as well.
std::string realApplicationDataFolder() {
#if defined(__linux__) && !defined(__ANDROID__)
    return realPersistentDataFolder();
#else
    return realExecutableFolder();
#endif
}

} // namespace

Platform Application::platform() {
    return overrideOf(&Overrides::platform).value_or(builtPlatform());
}

std::string Application::deviceModel() {
    // An override holding an empty string still wins; only nullopt leads to detection.
    if (auto model = overrideOf(&Overrides::deviceModel)) return *model;
    return realDeviceModel();
}

std::string Application::persistentDataFolder() {
    if (auto folder = overrideOf(&Overrides::persistentDataFolder)) return *folder;
    return realPersistentDataFolder();
}

std::string Application::applicationDataFolder() {
    if (auto folder = overrideOf(&Overrides::applicationDataFolder)) return *folder;
    return realApplicationDataFolder();
}

std::string Application::executableFolder() {
    return realExecutableFolder();
}

std::string Application::packagedAssetsFolder() {
    if (auto folder = overrideOf(&Overrides::packagedAssetsFolder)) return *folder;
    return executableFolder() + "/assets";
}

void Application::setPlatform(std::optional<Platform> platform) {
    setOverride(&Overrides::platform, platform);
}

void Application::setDeviceModel(std::optional<std::string> model) {
    setOverride(&Overrides::deviceModel, std::move(model));
}

void Application::setPersistentDataFolder(std::optional<std::string> folder) {
    setOverride(&Overrides::persistentDataFolder, withoutTrailingSlash(std::move(folder)));
}

void Application::setApplicationDataFolder(std::optional<std::string> folder) {
    setOverride(&Overrides::applicationDataFolder, withoutTrailingSlash(std::move(folder)));
}

void Application::setPackagedAssetsFolder(std::optional<std::string> folder) {
    setOverride(&Overrides::packagedAssetsFolder, withoutTrailingSlash(std::move(folder)));
}

Application::Overrides Application::overrides() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.overrides;
}

// Replaces the whole set, so a field left at nullopt clears its override. Stripping happens before
// the lock is taken, and putting back a result of overrides() changes nothing in it.
void Application::setOverrides(Overrides overrides) {
    overrides.persistentDataFolder =
        withoutTrailingSlash(std::move(overrides.persistentDataFolder));
    overrides.applicationDataFolder =
        withoutTrailingSlash(std::move(overrides.applicationDataFolder));
    overrides.packagedAssetsFolder =
        withoutTrailingSlash(std::move(overrides.packagedAssetsFolder));
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.overrides = std::move(overrides);
}

} // namespace engine
