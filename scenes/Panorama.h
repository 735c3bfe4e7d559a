#pragma once
// Underwater panoramas made in code, one per station: equirectangular pictures (rows bottom to
// top, row 0 looking straight down) of water with light from the surface, light shafts, a sand
// floor with caustics, rocks and reef or kelp silhouettes on the horizon and distant fish.
// Everything is a function of the view direction on the sphere, so the left and right edges
// meet without a seam and the poles show no pinch.
//
// StationPanoramas fills the stations' materials off the main thread: from the maker's own
// picture in the storage root when there is one, else from those the build packaged with the app
// (assets/Panoramas, written by varnelar-panoramas), else from the cache, else made and cached.
#include "engine/assets/Material.h"
#include "engine/core/Component.h"
#include "engine/core/Fields.h"
#include "engine/ui/Image.h"

#include <memory>
#include <string>
#include <vector>

namespace varnelar::look {

enum class Scenery { Reef, Kelp, OpenWater };

struct StationLook {
    std::string name;
    engine::Color surface; // light from above
    engine::Color depth;   // the water below
    float rays;            // how strongly light shafts show, 0..1
    unsigned seed;
    Scenery scenery;
};

// The three sample stations: "Reef", "Kelp Forest", "Open Ocean".
const std::vector<StationLook>& sampleStations();

inline constexpr int PanoramaWidth = 1024, PanoramaHeight = 512;

// Deterministic: the same look and size give the same pixels. Any thread.
std::vector<engine::Rgba8> renderPanorama(const StationLook& look, int width, int height);

// The content file a maker ships to replace a station's picture: "panorama_" + the station's
// name in lower case with "_" for spaces ("panorama_kelp_forest"), a JPEG or PNG whose width is
// twice its height, 512 to 8192 pixels wide.
std::string panoramaContentName(const std::string& station);
bool isPanoramaSize(int width, int height);

// A picture of the station until its panorama is ready: the water's gradient, 4 × 64.
std::shared_ptr<engine::Texture> placeholderPanorama(const StationLook& look);

} // namespace varnelar::look

namespace varnelar {

class StationPanoramas : public engine::BehaviourComponent<StationPanoramas> {
public:
    std::vector<look::StationLook> looks;
    std::vector<std::shared_ptr<engine::Material>> materials; // parallel to looks
    std::vector<engine::Ref<engine::Image>> pictures; // the picker's, parallel; may be empty

    // Starts the work, once: at the viewer's first entry, not at the AR scene's start. Keep
    // this on an object that stays active, so the work is not cut off when the viewer closes.
    void begin();
    // Where each panorama came from once ready: "content", "packaged", "cache" or "made";
    // empty before.
    const std::vector<std::string>& sources() const { return _sources; }
    bool ready() const;

private:
    engine::Routine fill(std::size_t station);

    std::vector<std::string> _sources;
    bool _started = false;

    ENGINE_FIELDS(materials, pictures)
};

} // namespace varnelar
