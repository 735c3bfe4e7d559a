#pragma once
// The state a finished sync leaves for the AR scene: the sample markers in the marker folder and
// their content bundles in the storage root of the current persistent data folder.
#include "app/ar/ArFeed.h"
#include "app/foundation/MainPath.h"
#include "engine/bundles/Bundle.h"
#include "engine/core/Runtime.h"
#include "engine/render/RenderSystem.h"
#include "engine/storage/Preferences.h"
#include "tools/SampleContent.h"

#include <filesystem>
#include <memory>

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

// Ends an AR scene run: lets bundle decodes finish, then takes the renderer off before the
// runtime goes, closes the preference store and puts the camera feed back to its default.
inline void endArRun(std::unique_ptr<engine::Runtime>& rt,
                     std::unique_ptr<engine::RenderSystem>& render) {
    while (engine::Bundle::decoding() > 0)
        rt->step();
    render->detach();
    render.reset();
    rt.reset();
    engine::Preferences::close();
    varnelar::arFeedSettings() = varnelar::ArFeedSettings{};
}

} // namespace artest
