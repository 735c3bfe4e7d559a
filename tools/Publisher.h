#pragma once
// Turns a content source folder (markers/<name>.jpg, bundles/<name> or <name>.glb) into the
// storage that
// the content service serves: the marker list, the marker images, the content files and the
// catalogue with its content-derived "update" stamp.
#include "tools/MarkerRatings.h"

#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tools {

// Bad input or a failed write; the message lists every problem found. The previous storage is
// left as it was.
class PublishError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One glTF unit is the printed page's width; content smaller or larger than this, in page
// widths, is named in a warning.
inline constexpr float SmallestOnPage = 0.05f;
inline constexpr float LargestOnPage = 4.0f;

struct PublishOptions {
    int warnBelow = DefaultRatingWarning; // markers rated lower are named in a warning
    std::optional<int> minRating;         // markers rated lower make the publish fail
    // Scales bundles so that their largest side is this many page widths, written into the
    // bundle as its root's scale: every bundle shown on a page, or the one named.
    std::optional<float> fitAll{};
    std::map<std::string, float> fit{};
};

struct PublishResult {
    std::filesystem::path storage;
    std::string update;                                  // the catalogue's stamp
    std::vector<std::string> markers;                    // marker names
    std::vector<std::string> bundles;                    // content file names, in catalogue order
    std::vector<engine::tracking::MarkerRating> ratings; // one per marker, in the same order
};

// Checks the whole source first, builds the new storage beside `out` and swaps it in at once,
// so that a running service sees either the old storage or the new one. `out` must be missing,
// empty or a storage published before. Every marker image is rated for how well it will track:
// a low rating logs a warning, one below `minRating` is a problem like any other.
PublishResult publish(const std::filesystem::path& src, const std::filesystem::path& out,
                      const PublishOptions& options = {});

// The stamp of a catalogue listing these (name, content) pairs in this order: it changes
// exactly when a name, the order or a content changes.
std::string catalogueStamp(const std::vector<std::pair<std::string, std::string>>& files);

} // namespace tools
