#pragma once
// Facts about the device and the app's folders. Real values on the desktop; every fact can be
// overridden, so that tests and tools can act as any platform.
//
// Folders use "/" as separator and never end with one: callers append "/" and a name.
#include "engine/platform/Platform.h"

#include <optional>
#include <string>

namespace engine {

class Application {
public:
    static Platform platform();
    static std::string deviceModel();

    // The app's own writable folder: $XDG_DATA_HOME/varnelar, else ~/.local/share/varnelar.
    static std::string persistentDataFolder();
    // The application's data folder. On Linux the same XDG folder as the persistent data (an
    // install folder is often read-only and shared); elsewhere the executable's folder.
    static std::string applicationDataFolder();
    // The folder the executable is installed in; never overridden.
    static std::string executableFolder();
    // Read-only files shipped with the app: <executable folder>/assets.
    static std::string packagedAssetsFolder();

    // An override wins over the real value until it is cleared with std::nullopt. Trailing "/"
    // of a folder is dropped.
    static void setPlatform(std::optional<Platform> platform);
    static void setDeviceModel(std::optional<std::string> model);
    static void setPersistentDataFolder(std::optional<std::string> folder);
    static void setApplicationDataFolder(std::optional<std::string> folder);
    static void setPackagedAssetsFolder(std::optional<std::string> folder);

    // Every override at once; ApplicationOverride saves and restores them.
    struct Overrides {
        std::optional<Platform> platform;
        std::optional<std::string> deviceModel;
        std::optional<std::string> persistentDataFolder;
        std::optional<std::string> applicationDataFolder;
        std::optional<std::string> packagedAssetsFolder;
    };
    static Overrides overrides();
    static void setOverrides(Overrides overrides);
};

} // namespace engine
