#include "cli/Session.h"

#include "app/ar/ArFeed.h"
#include "app/capture/CaptureServices.h"
#include "engine/media/Permissions.h"
#include "engine/net/WebRequest.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace session {

std::optional<varnelar::Deployment> prepare(const std::string& configPath) {
    varnelar::Deployment d;
    if (!configPath.empty()) {
        auto loaded = varnelar::loadDeployment(configPath);
        if (!loaded) {
            std::cerr << loaded.error() << "\n";
            return std::nullopt;
        }
        d = loaded.value();
    } else {
        std::string pattern = (std::filesystem::temp_directory_path() / "varnelar-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            std::cerr << "cannot make a temporary data folder\n";
            return std::nullopt;
        }
        d.persistentData = pattern + "/data";
        d.appData = pattern + "/app";
        d.versionText = varnelar::versionTagOf(d);
    }
    varnelar::applyPlatformOverrides(d);
    if (!d.caFile.empty()) engine::WebRequest::setCaFile(d.caFile);
    if (d.transferLimits) engine::WebRequest::setDefaultLimits(*d.transferLimits);
    if (!d.galleryFolder.empty()) varnelar::captureGallery().setFolder(d.galleryFolder);
    if (auto policy = engine::Permissions::parsePolicy(d.permissions);
        !d.permissions.empty() && policy)
        engine::Permissions::setPolicy(*policy);
    return d;
}

void addFeedOptions(CLI::App* sub, FeedOptions& o) {
    sub->add_option("--camera", o.camera,
                    "AR camera feed: frames:PATTERN, video:FILE, v4l2:DEVICE or synthetic[:SEED]");
    sub->add_option("--intrinsics", o.intrinsics, "AR camera intrinsics fx,fy,cx,cy (pixels)");
    sub->add_option("--synthetic-frames", o.syntheticFrames,
                    "frames the synthetic camera path lasts (one a frame; default 360)")
        ->check(CLI::PositiveNumber);
    sub->add_option("--synthetic-pages", o.syntheticPages,
                    "the synced markers printed on the synthetic table (default: all)")
        ->delimiter(',');
}

bool applyFeed(const FeedOptions& o, bool window) {
    auto& feed = varnelar::arFeedSettings();
    if (!o.camera.empty()) {
        if (!varnelar::validFeedSource(o.camera)) {
            std::cerr << "--camera must be frames:PATTERN, video:FILE, v4l2:DEVICE or "
                         "synthetic[:SEED], not \""
                      << o.camera << "\"\n";
            return false;
        }
        feed.camera = o.camera;
    } else {
        feed.camera =
            window && std::filesystem::exists("/dev/video0") ? "v4l2:/dev/video0" : "synthetic";
    }
    if (o.syntheticFrames > 0) feed.syntheticFrames = o.syntheticFrames;
    feed.syntheticPages = o.syntheticPages;
    feed.syntheticLoop = window;
    if (!o.intrinsics.empty()) {
        auto k = engine::tracking::Intrinsics::parse(o.intrinsics);
        if (!k) {
            std::cerr << "--intrinsics must be fx,fy,cx,cy with positive focal lengths, not \""
                      << o.intrinsics << "\"\n";
            return false;
        }
        feed.intrinsics = *k;
    }
    return true;
}

} // namespace session
