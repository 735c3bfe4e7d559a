// Prepared target sets are read and written by the vision module (vision/Dataset.cpp).
#include "engine/tracking/Dataset.h"
#include "engine/tracking/vision/Vision.h"

namespace engine::tracking {

std::optional<std::vector<DatasetEntry>> readDatasetList(const std::string& xmlPath) {
    return vision::api().readDatasetList(xmlPath);
}

bool writeDatasetFromFolder(const std::string& markerDir, const std::string& datPath,
                            const std::string& xmlPath) {
    return vision::api().writeDatasetFromFolder(markerDir, datPath, xmlPath);
}

} // namespace engine::tracking
