#include "app/foundation/Preferences.h"

#include "app/foundation/AppsVersion.h"
#include "engine/core/Log.h"
#include "engine/storage/PlayerPrefs.h"

namespace varnelar {

using engine::PlayerPrefs;

void PlayerPrefModule::DeleteAllPlayPref() {
    PlayerPrefs::deleteAll();
}

void DeleteAllPprefs::start() {
    PlayerPrefs::deleteAll();
    engine::Log::warning("deleted");
}

void ClearCache::awake() {
    if (!_thisBuildNeedClearCache) return;
    if (!_appVersion) {
        engine::Log::warning("ClearCache: no AppsVersion is set; the version check is skipped");
        return;
    }
    const std::string& current = _appVersion->versionText();
    if (!PlayerPrefs::hasKey(PLAYPREF_APPVERSION) ||
        PlayerPrefs::getString(PLAYPREF_APPVERSION) != current) {
        PlayerPrefs::deleteAll();
        PlayerPrefs::setString(PLAYPREF_APPVERSION, current);
    }
}

void ClearCache::onCloned(const engine::CloneMap& map) {
    _appVersion = map.map(_appVersion);
}

} // namespace varnelar
