#pragma once
// The sample fish as a maker's tool would export it: one skinned mesh (body and tail as two
// primitives) on a four-joint spine, fins and eyes on the joints, lit materials with colour,
// normal and emission maps and masked and blended fins, and an animator with swim, idle and eat
// clips and the eat clip's events, all in the node extras.
#include "tools/detail/GlbWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tools::detail {

struct FishLook {
    int mesh = -1;     // skinned: body and tail
    int dorsal = -1;   // blended fin
    int pectoral = -1; // blended fin
    int eye = -1;
    std::vector<VertexSkin> skin;
};

struct FishRig {
    int fish = -1;
    int head = -1, mid = -1, back = -1, tail = -1; // spine joints, head first
    float phase = 0;
};

// Meshes and materials shared by every fish of a bundle.
FishLook fishLook(GlbWriter& w, std::uint32_t seed);
// One fish node under `parent` (its skeleton, skin, fins, collider and animator extras).
FishRig addSkinnedFish(GlbWriter& w, const FishLook& look, int parent, const std::string& name,
                       const NodeTransform& where, float phase);
// The clips "swim_straight", "swim_left", "swim_right", "idle" and "eat", one animation each,
// moving every fish given.
void addFishClips(GlbWriter& w, const std::vector<FishRig>& fishes);

// The animator extras of the fish (JSON), shared with tests.
std::string fishAnimatorJson();

} // namespace tools::detail
