#pragma once
// The verdict on a bundle file, reached the way the app's loader reaches it (the same parse,
// range checks and template import, without building objects or touching the GPU), for tools
// that must refuse exactly what the app refuses: publishing, `bundle info`, `bundle preview`.
#include "engine/core/Math.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace engine {

struct BundleVerdict {
    // Empty when the template loads; otherwise what is wrong and where, in one line.
    std::string error;
    std::vector<std::string> nodes; // of the file, in file order (empty when it does not parse)
    // What loads but is left out of the template (clips or joints outside it), one line each.
    std::vector<std::string> warnings;
    // The template at rest, in glTF's axes and units (x, y up, z front; one unit is a page's
    // width on a page): the size of the bounds of its meshes, the root's transform included.
    vec3 size{0};
    // Where the template's front (its root's +Z) points, in the same axes.
    vec3 front{0, 0, 1};

    bool ok() const { return error.empty(); }
    float largestSide() const { return std::max(size.x, std::max(size.y, size.z)); }
};

BundleVerdict checkBundle(std::span<const std::uint8_t> bytes, const std::string& node);

// Which way `front` faces on a page, in words: "the page's bottom edge", "up from the page", ...
std::string facingOnPage(vec3 front);

} // namespace engine

namespace engine::detail {
// "no node named X (its nodes: ...)", or empty when `node` is among `nodes`.
std::string missingNodeError(const std::vector<std::string>& nodes, const std::string& node);
} // namespace engine::detail
