#pragma once
// The state a finished sync leaves for the AR scene: the sample markers in the marker folder and
// their content bundles in the storage root of the current persistent data folder.
#include "app/foundation/MainPath.h"
#include "tools/SampleContent.h"

#include <filesystem>

namespace artest {

inline void placeSyncedSample(const std::filesystem::path& scratch) {
    const auto sample = tools::writeSampleContent(scratch / "sample");
    const auto root = varnelar::MainPath::resolve().storageRoot;
    const auto markers = varnelar::MainPath::markerFolderOf(root);
    std::filesystem::create_directories(root);
    std::filesystem::create_directories(markers);
    for (const auto& m : sample.markers) {
        std::filesystem::copy_file(scratch / ("sample/markers/" + m + ".jpg"),
                                   markers + m + ".jpg");
        std::filesystem::copy_file(scratch / ("sample/bundles/" + m), root + m);
    }
}

} // namespace artest
