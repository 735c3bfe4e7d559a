#pragma once
// The checks that publishing makes on its input files. Each returns what is wrong, or nothing.
#include "engine/bundles/BundleCheck.h"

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

// The app's loader's verdict on a bundle whose template is the node `rootName`: the same checks
// and reasons as the app, `bundle info` and `bundle preview`.
engine::BundleVerdict bundleVerdict(std::string_view bytes, const std::string& rootName);
// What is wrong with it, or nothing.
std::optional<std::string> bundleProblem(std::string_view bytes, const std::string& rootName);

// Multiplies the scale of the node `rootName` of a glTF binary by `factor` (its matrix, when it
// has one), leaving the binary chunk as it is. Nothing when the bytes are no GLB or lack the node.
std::optional<std::string> scaleGlbRoot(std::string_view bytes, const std::string& rootName,
                                        float factor);

} // namespace tools
