#pragma once
// Decides whether a requested name stays inside the storage. Names are storage-relative paths
// with "/" between segments, already form- or URL-decoded once.
#include <optional>
#include <string>
#include <string_view>

namespace service {

// Why the name is refused, or nothing when it is a plain storage-relative path: refused are
// empty names, absolute names, backslashes, NUL bytes, empty, "." and ".." segments, and
// percent-encoded dots, slashes, backslashes or NULs (a second decoding somewhere must not
// turn a harmless-looking name into one that leaves the storage).
std::optional<std::string> storageNameProblem(std::string_view name);

} // namespace service
