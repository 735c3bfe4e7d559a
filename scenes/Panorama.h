#pragma once
// Underwater panoramas made in code, one look per station: equirectangular pictures whose left
// and right edges meet without a seam and whose poles hold a single colour (no pinch).
#include "engine/assets/Texture.h"

#include <memory>
#include <string>

namespace varnelar::look {

struct StationLook {
    std::string name;
    engine::Color surface; // light from above
    engine::Color depth;   // the water below
    float rays;            // how strongly light shafts show, 0..1
    unsigned seed;
};

// The three sample stations: "Reef", "Kelp Forest", "Open Ocean".
const StationLook* sampleStations(int& count);

std::shared_ptr<engine::Texture> underwaterPanorama(const StationLook& look, int width = 1024,
                                                    int height = 512);

} // namespace varnelar::look
