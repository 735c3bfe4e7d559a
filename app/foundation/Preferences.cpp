/*
 * Routes the app's changes to the preference store through one check that remembers the first key
 * lost since the start began. ClearCache opens a start by resetting that memory, then wipes the
 * store if the saved version tag differs from the current one.
 */
#include "app/foundation/Preferences.h"

#include "app/foundation/AppsVersion.h"
#include "engine/core/Log.h"
#include "engine/core/Operations.h"
#include "engine/storage/Preferences.h"

namespace varnelar {

using engine::Preferences;

namespace {

std::string g_lost;

// A write that succeeded still counts as lost when the store has no file path. Later losses return
// false too, but g_lost is then filled, so neither the warning nor the recorded key changes.
bool kept(bool written, std::string_view key) {
    if (written && !Preferences::filePath().empty()) return true;
    if (g_lost.empty()) {
        g_lost = key;
        engine::Log::warning("Preferences: the store cannot be written ('" + g_lost +
                             "' was not kept); nothing this start stores survives it, and the "
                             "next start fetches all content again");
    }
    return false;
}

} // namespace

bool PreferenceWrites::setString(std::string_view key, std::string_view value) {
    return kept(Preferences::setString(key, value), key);
}

bool PreferenceWrites::deleteKey(std::string_view key) {
    return kept(Preferences::deleteKey(key), key);
}

bool PreferenceWrites::deleteAll() {
    return kept(Preferences::deleteAll(), "all keys");
}

const std::string& PreferenceWrites::lost() {
    return g_lost;
}

void PreferenceWrites::beginStart() {
    g_lost.clear();
}

void PlayerPrefModule::DeleteAllPlayPref() {
    PreferenceWrites::deleteAll();
}

void DeleteAllPprefs::beforeFirstFrame() {
    PreferenceWrites::deleteAll();
    engine::Log::warning("deleted");
}

void ClearCache::onCreate() {
    // Comes before the early returns, so the record is reset even when the version check is
    // skipped.
    PreferenceWrites::beginStart();
    if (!_thisBuildNeedClearCache) return;
    if (!_appVersion) {
        engine::Log::warning("ClearCache: no AppsVersion is set; the version check is skipped");
        return;
    }
    const std::string& current = _appVersion->versionText();
    if (!Preferences::hasKey(PLAYPREF_APPVERSION) ||
        Preferences::getString(PLAYPREF_APPVERSION) != current) {
        // The wipe must precede the tag: the other way round it would erase the tag, and the next
        // start would wipe again.
        PreferenceWrites::deleteAll();
        PreferenceWrites::setString(PLAYPREF_APPVERSION, current);
    }
}

namespace {
const auto operations = engine::operationsOf<PlayerPrefModule>("PlayerPrefModule")
                            .add("DeleteAllPlayPref", &PlayerPrefModule::DeleteAllPlayPref);
} // namespace

} // namespace varnelar
