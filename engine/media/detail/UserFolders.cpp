/*
 * Looks up a user folder in the user-dirs.dirs text file. userFolder takes the home and config
 * folders from the environment, scans the file line by line and passes each matching value to
 * readValue, which returns an empty string for a form it does not accept. An unusable value and an
 * unreadable file both end in the fallback under home; only a HOME that is unset or not absolute
 * gives an empty result.
 */
#include "engine/media/detail/UserFolders.h"

#include <cstdlib>
#include <fstream>

namespace engine::detail {
namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// A value of the file: "$HOME/..." or an absolute path, in double quotes, backslash escapes.
std::string readValue(const std::string& raw, const std::string& home) {
    if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') return {};
    std::string text;
    for (std::size_t i = 1; i + 1 < raw.size(); ++i) {
        // In "a\" the backslash is the last inner character, so it is kept and never skips onto
        // the closing quote.
        if (raw[i] == '\\' && i + 2 < raw.size()) ++i;
        text += raw[i];
    }
    if (text.rfind("$HOME", 0) == 0 && (text.size() == 5 || text[5] == '/'))
        return home + text.substr(5);
    if (!text.empty() && text.front() == '/') return text;
    return {};
}

} // namespace

std::string userFolder(const std::string& key, const std::string& fallback) {
    std::string home = environment("HOME");
    if (home.empty() || home.front() != '/') return {};
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    std::string config = environment("XDG_CONFIG_HOME");
    if (config.empty() || config.front() != '/') config = home + "/.config";

    std::string found;
    std::ifstream file(config + "/user-dirs.dirs");
    for (std::string line; std::getline(file, line);) {
        std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        if (line.compare(start, key.size() + 1, key + "=") != 0) continue;
        std::string raw = line.substr(start + key.size() + 1);
        raw.erase(raw.find_last_not_of(" \t\r") + 1);
        // A later line for the same key replaces an earlier one, even when its value is unusable.
        found = readValue(raw, home);
    }
    // A folder set to the home folder itself means "not set up"; keep items out of $HOME.
    if (found.empty() || found == home || found == home + "/") found = home + "/" + fallback;
    while (found.size() > 1 && found.back() == '/')
        found.pop_back();
    return found;
}

} // namespace engine::detail
