#pragma once
// Prepared target sets: a ".dat" file with the prepared features of every target and a ".xml"
// file listing the targets with names and printed sizes. Tracker::loadDataset reads a pair
// instead of preparing from image files; Tracker::saveDataset writes one.
#include <optional>
#include <string>
#include <vector>

namespace engine::tracking {

struct DatasetEntry {
    std::string name;
    float width = 1;  // printed width in scene units
    float height = 1; // printed height, from the image's aspect
};

// The target list of a ".xml" file; nothing when it is missing or malformed.
std::optional<std::vector<DatasetEntry>> readDatasetList(const std::string& xmlPath);

// Prepares every "*.jpg" in the folder (name = file name without ".jpg", scale 1) and writes the
// pair; images that cannot be tracked are left out with a warning. False when nothing could be
// written.
bool writeDatasetFromFolder(const std::string& markerDir, const std::string& datPath,
                            const std::string& xmlPath);

} // namespace engine::tracking
