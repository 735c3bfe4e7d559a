#pragma once
// Sample content made without any network: marker pictures and procedural model bundles in
// the layout that `publish` reads (DIR/markers/<name>.jpg, DIR/bundles/<name>).
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tools {

enum class SampleModel {
    Fish,        // animated tail, textured scales
    Coral,       // branching tubes on a rock
    Shell,       // a spiral conch with a striped texture
    ReefScene,   // several swimming fish, corals and shells on a seabed
    CoralGarden, // corals and a fish on a seabed
};

// A glTF 2.0 binary whose node `rootName` is the root of the model.
std::string sampleBundle(const std::string& rootName, SampleModel model, std::uint32_t seed);

// A richly textured JPEG marker picture; the title is printed in one corner.
std::vector<unsigned char> sampleMarker(const std::string& title, int theme, std::uint32_t seed,
                                        int width, int height);

struct SampleSummary {
    std::vector<std::string> markers; // marker names, without ".jpg"
    std::vector<std::string> bundles; // bundle file names, the markers' and the "_vr" ones
};

// Writes DIR/markers and DIR/bundles (creating DIR), replacing files of the same names.
SampleSummary writeSampleContent(const std::filesystem::path& dir);

} // namespace tools
