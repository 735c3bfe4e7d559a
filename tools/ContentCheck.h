#pragma once
// The checks that publishing makes on its input files. Each returns what is wrong, or nothing.
#include <optional>
#include <string>
#include <string_view>

namespace tools {

// Marker and bundle names: lower case letters, digits, "_" and "-" (the app finds bundles by
// marker name on case-sensitive file systems, and sends names unescaped in its array text).
std::optional<std::string> contentNameProblem(std::string_view name);

// The longest side a marker image may have: a page printed at 300 dpi is 35 cm at this size.
inline constexpr int MaxMarkerSide = 4096;

// A complete JPEG file that decodes.
std::optional<std::string> jpegProblem(std::string_view bytes);

// A glTF 2.0 binary file that loads and holds a node named `rootName`.
std::optional<std::string> bundleProblem(std::string_view bytes, const std::string& rootName);

} // namespace tools
