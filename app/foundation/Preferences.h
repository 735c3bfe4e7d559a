#pragma once
// Components that manage the preference store as a whole, and the keys the app uses.
#include "app/foundation/AppsVersion.h"
#include "engine/core/Component.h"
#include "engine/core/Fields.h"

#include <string>
#include <string_view>

namespace varnelar {

namespace PrefKeys {
inline constexpr std::string_view AppVersion = "AppVersion";
inline constexpr std::string_view Generation = "generation";
inline constexpr std::string_view OnAssetsVR = "OnAssetsVR";
inline constexpr std::string_view NameStation = "nameStation";
} // namespace PrefKeys

// The app's own changes to the store. The engine warns at each change that fails; here a store
// that cannot be written is said once per start, and the first key it lost is kept for whoever
// reports the run's outcome. A store that lives in memory for the run counts as unwritable too:
// nothing stored in it survives the run.
class PreferenceWrites {
public:
    static bool setString(std::string_view key, std::string_view value);
    static bool deleteKey(std::string_view key);
    static bool deleteAll();

    // The first key of this start whose change was not kept; empty when every change was.
    static const std::string& lost();
    // A new start: forgets what the last one lost, so that the next loss is said again.
    static void beginStart();
};

// Offers a wipe of the store to the user interface.
class PlayerPrefModule : public engine::BehaviourComponent<PlayerPrefModule> {
public:
    static inline engine::Ref<PlayerPrefModule> Instance;
    void DeleteAllPlayPref();

protected:
    void onCreate() override { Instance = this; }
};

// Wipes the store every time its scene starts.
class DeleteAllPprefs : public engine::BehaviourComponent<DeleteAllPprefs> {
protected:
    void beforeFirstFrame() override;
};

// Wipes the store when a build with a new version tag starts for the first time.
class ClearCache : public engine::BehaviourComponent<ClearCache> {
public:
    static constexpr std::string_view PLAYPREF_APPVERSION = "AppVersion";

    engine::Ref<AppsVersion> _appVersion;
    bool _thisBuildNeedClearCache = false;

protected:
    void onCreate() override;

    ENGINE_FIELDS(_appVersion, _thisBuildNeedClearCache)
};

} // namespace varnelar
