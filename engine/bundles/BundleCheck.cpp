/*
 * Turns a bundle's bytes and a node name into a verdict by parsing the file, looking the node up,
 * importing its template and measuring that. Each failed step returns at once, so what was filled
 * in before it stays in the verdict: a wrong node name still comes back with the file's node list.
 * A helper then puts the measured front direction into words.
 */
#include "engine/bundles/BundleCheck.h"

#include "engine/bundles/detail/GltfImport.h"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>

namespace engine {

namespace detail {

// The length is tested before each name is added, so the list may pass 300 characters by one name
// before it is cut with "...".
std::string missingNodeError(const std::vector<std::string>& nodes, const std::string& node) {
    if (std::find(nodes.begin(), nodes.end(), node) != nodes.end()) return {};
    std::string list;
    for (const auto& n : nodes) {
        if (list.size() > 300) {
            list += ", ...";
            break;
        }
        list += (list.empty() ? "" : ", ") + ("\"" + n + "\"");
    }
    return "no node named \"" + node + "\" (its nodes: " + (list.empty() ? "none" : list) + ")";
}

} // namespace detail

namespace {

glm::mat4 localMatrix(const detail::NodeData& n) {
    return glm::translate(glm::mat4(1), n.translation) * glm::mat4_cast(n.rotation) *
           glm::scale(glm::mat4(1), n.scale);
}

} // namespace

BundleVerdict checkBundle(std::span<const std::uint8_t> bytes, const std::string& node) {
    BundleVerdict v;
    auto model = detail::parseGlb(bytes, v.error);
    if (!model) return v;
    v.nodes = detail::nodeNames(*model);
    if (v.error = detail::missingNodeError(v.nodes, node); !v.error.empty()) return v;
    auto data = detail::importTemplate(*model, node, v.error);
    if (!data) return v;
    v.warnings = data->warnings;
    // Parents come before children, so one pass places every node.
    std::vector<glm::mat4> world(data->nodes.size());
    // Starts inside out, so the first corner replaces both ends. Without a mesh, lo.x stays above
    // hi.x and the size keeps its zero.
    vec3 lo(INFINITY), hi(-INFINITY);
    for (std::size_t i = 0; i < data->nodes.size(); ++i) {
        const int parent = data->parents[i];
        world[i] = (parent < 0 ? glm::mat4(1) : world[static_cast<std::size_t>(parent)]) *
                   localMatrix(data->nodes[i]);
        const int mesh = data->nodes[i].mesh;
        if (mesh < 0 || !data->meshes[static_cast<std::size_t>(mesh)].mesh) continue;
        const Bounds b = data->meshes[static_cast<std::size_t>(mesh)].mesh->bounds();
        // The bits of c pick the signs: 5 is binary 101 and gives +x, -y, +z. All eight corners
        // are needed because a rotated box can have any of them outermost.
        for (int c = 0; c < 8; ++c) {
            const vec3 corner =
                b.center + b.extents * vec3(c & 1 ? 1 : -1, c & 2 ? 1 : -1, c & 4 ? 1 : -1);
            const vec3 p = vec3(world[i] * glm::vec4(corner, 1));
            lo = glm::min(lo, p), hi = glm::max(hi, p);
        }
    }
    if (lo.x <= hi.x) v.size = hi - lo; // mirroring X leaves the sizes as they are
    const vec3 front = data->nodes[0].rotation * vec3(0, 0, 1);
    v.front = {-front.x, front.y, front.z}; // back to glTF's axes
    return v;
}

std::string facingOnPage(vec3 front) {
    // The content frame on a page: glTF +Z to the bottom edge, +X to the right, +Y up.
    struct Way {
        vec3 axis;
        const char* words;
    };
    static const Way ways[] = {
        {{0, 0, 1}, "the page's bottom edge (towards the reader)"},
        {{0, 0, -1}, "the page's top edge (away from the reader)"},
        {{1, 0, 0}, "the page's right edge"},
        {{-1, 0, 0}, "the page's left edge"},
        {{0, 1, 0}, "up, away from the page"},
        {{0, -1, 0}, "down, into the page"},
    };
    // Only a strictly larger dot product wins, so a tie keeps the earlier entry: a front halfway
    // between +Z and +X reads as the bottom edge.
    const Way* best = &ways[0];
    for (const auto& w : ways)
        if (glm::dot(w.axis, front) > glm::dot(best->axis, front)) best = &w;
    return best->words;
}

} // namespace engine
