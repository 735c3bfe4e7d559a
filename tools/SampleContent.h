#pragma once
// Sample content made without any network: marker pictures and procedural model bundles in
// the layout that `publish` reads (DIR/markers/<name>.jpg, DIR/bundles/<name>), and the app's
// synthesised sounds (DIR/Sounds/<name>.ogg), which `publish` leaves alone.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tools {

enum class SampleModel {
    Fish,        // skinned, with swim, idle and eat clips and an animator
    Coral,       // branching tubes on a rock
    Shell,       // a spiral conch with a striped texture
    ReefScene,   // several swimming fish, corals and shells on a seabed
    CoralGarden, // corals and a fish on a seabed
};

// A glTF 2.0 binary whose node `rootName` is the root of the model.
// With `pageScale` above 0 the model is scaled from metres to the page (a child of the root), one
// unit being the printed marker's width; Y-up and +Z front as glTF has it, it stands on the page.
std::string sampleBundle(const std::string& rootName, SampleModel model, std::uint32_t seed,
                         float pageScale = 0);

// A richly textured JPEG marker picture; the title is printed in one corner.
std::vector<unsigned char> sampleMarker(const std::string& title, int theme, std::uint32_t seed,
                                        int width, int height);

struct SampleSummary {
    std::vector<std::string> markers; // marker names, without ".jpg"
    std::vector<std::string> bundles; // bundle file names, the markers' and the "_vr" ones
    std::vector<std::string> sounds;  // file names in DIR/Sounds, in the app's clip-list order
};

// Writes DIR/markers, DIR/bundles and DIR/Sounds (creating DIR), replacing files of the same
// names.
SampleSummary writeSampleContent(const std::filesystem::path& dir);

} // namespace tools
