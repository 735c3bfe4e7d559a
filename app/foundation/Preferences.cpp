#include "app/foundation/Preferences.h"

#include "app/foundation/AppsVersion.h"
#include "engine/core/Log.h"
#include "engine/core/Operations.h"
#include "engine/storage/Preferences.h"

namespace varnelar {

using engine::Preferences;

void PlayerPrefModule::DeleteAllPlayPref() {
    Preferences::deleteAll();
}

void DeleteAllPprefs::beforeFirstFrame() {
    Preferences::deleteAll();
    engine::Log::warning("deleted");
}

void ClearCache::onCreate() {
    if (!_thisBuildNeedClearCache) return;
    if (!_appVersion) {
        engine::Log::warning("ClearCache: no AppsVersion is set; the version check is skipped");
        return;
    }
    const std::string& current = _appVersion->versionText();
    if (!Preferences::hasKey(PLAYPREF_APPVERSION) ||
        Preferences::getString(PLAYPREF_APPVERSION) != current) {
        Preferences::deleteAll();
        Preferences::setString(PLAYPREF_APPVERSION, current);
    }
}

namespace {
const auto operations = engine::operationsOf<PlayerPrefModule>("PlayerPrefModule")
                            .add("DeleteAllPlayPref", &PlayerPrefModule::DeleteAllPlayPref);
} // namespace

} // namespace varnelar
