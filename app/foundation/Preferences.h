#pragma once
// Components that manage the preference store as a whole, and the keys the app uses.
#include "app/foundation/AppsVersion.h"
#include "engine/core/Component.h"
#include "engine/core/Fields.h"

#include <string_view>

namespace varnelar {

namespace PrefKeys {
inline constexpr std::string_view AppVersion = "AppVersion";
inline constexpr std::string_view Generation = "generation";
inline constexpr std::string_view OnAssetsVR = "OnAssetsVR";
inline constexpr std::string_view NameStation = "nameStation";
} // namespace PrefKeys

// Offers a wipe of the store to the user interface.
class PlayerPrefModule : public engine::Behaviour<PlayerPrefModule> {
public:
    static inline engine::Ref<PlayerPrefModule> Instance;
    void DeleteAllPlayPref();

protected:
    void onCreate() override { Instance = this; }
};

// Wipes the store every time its scene starts.
class DeleteAllPprefs : public engine::Behaviour<DeleteAllPprefs> {
protected:
    void beforeFirstFrame() override;
};

// Wipes the store when a build with a new version tag starts for the first time.
class ClearCache : public engine::Behaviour<ClearCache> {
public:
    static constexpr std::string_view PLAYPREF_APPVERSION = "AppVersion";

    engine::Ref<AppsVersion> _appVersion;
    bool _thisBuildNeedClearCache = false;

protected:
    void onCreate() override;

    ENGINE_FIELDS(_appVersion, _thisBuildNeedClearCache)
};

} // namespace varnelar
