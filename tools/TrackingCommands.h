#pragma once
// The tracking side of varnelar-content: rating marker images and writing a prepared target set.
#include "engine/tracking/Dataset.h"

#include <filesystem>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <vector>

namespace tools {

// Prints one line per image (see describeRating); false when an image does not decode.
bool rateImages(const std::vector<std::string>& files, std::ostream& out);

class DatasetError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct DatasetFiles {
    std::filesystem::path dat, xml;
    std::vector<engine::tracking::DatasetEntry> targets;
};

// Prepares every marker image of the folder (<name>.jpg) and writes `out` + ".dat" and ".xml".
// Images that cannot be tracked are left out with a warning; with none left, or on a failed
// write, it throws and an earlier pair of that name stays as it was.
DatasetFiles writeDataset(const std::filesystem::path& markerDir, const std::filesystem::path& out);

} // namespace tools
