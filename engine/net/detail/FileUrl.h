#pragma once
// file:// URLs as the storage root produces them: desktop roots put a raw path (spaces and all)
// after "file://", Android escapes it. The path is percent-decoded exactly once, as URLs are.
#include <optional>
#include <string>
#include <string_view>

namespace engine::detail {

// True for URLs of the file scheme, in any letter case.
bool isFileUrl(std::string_view url);

// The file-system path that a file URL names: the text after "file://" and an optional
// "localhost", percent-decoded once; raw spaces stay as they are and a malformed escape is kept
// literally. No query or fragment is split off: "?" and "#" are part of the path. Empty for a URL
// that names another host, has no absolute path, or decodes to a NUL byte.
std::optional<std::string> filePathFromUrl(std::string_view url);

} // namespace engine::detail
