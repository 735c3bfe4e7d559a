#pragma once
#include <string>

namespace engine::detail {

// The user's folder named by `key` ("XDG_PICTURES_DIR", "XDG_VIDEOS_DIR") in
// $XDG_CONFIG_HOME/user-dirs.dirs (else ~/.config/user-dirs.dirs), else $HOME/<fallback>.
// Empty when there is no home folder. Read at every call: the file and environment may change.
std::string userFolder(const std::string& key, const std::string& fallback);

} // namespace engine::detail
