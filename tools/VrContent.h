#pragma once
// The viewer's versions of the sample products (the "_vr" bundles), and the descriptions the
// sample content carries for the description panel.
//
// A "_vr" bundle is a scene around the viewer, not content on a page: glTF Y up, metres, the
// viewer's eye at the origin. The sample ones put the product's creatures around it, 2 to 4 m
// away, swimming in circles (one looping clip played by the root's animator), over a seabed
// 1.8 m below with corals, rocks and swaying kelp.
#include <cstdint>
#include <string>

namespace tools {

enum class VrScene {
    Reef,        // two schools of fish circling both ways, corals and shells
    CoralGarden, // one school, dense corals and kelp
};

std::string sampleVrBundle(const std::string& rootName, VrScene scene, std::uint32_t seed);

// The same GLB with `"description": text` added to the extras of the node named `node` (kept
// with any extras it has). Unchanged when there is no such node.
std::string withDescription(const std::string& glb, const std::string& node,
                            const std::string& text);

// The sample products' descriptions, on their templates' root nodes; an unknown name is left as
// it is.
std::string describeSampleProduct(const std::string& glb, const std::string& name);

} // namespace tools
