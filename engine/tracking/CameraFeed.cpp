// Feeds by kind; the video, frame and webcam feeds are the vision module's (vision/Feeds.cpp).
#include "engine/tracking/CameraFeed.h"
#include "engine/core/Log.h"
#include "engine/tracking/vision/Vision.h"

namespace engine::tracking {

// Valid intrinsics that were set win. Otherwise they are worked out anew on each call, so a size
// that becomes known later is picked up. Each side falls back by itself: 1280 by 0 is taken as
// 1280 by 480.
Intrinsics CameraFeed::intrinsics() const {
    if (_intrinsics.valid()) return _intrinsics;
    return Intrinsics::fromFieldOfView(width() > 0 ? width() : 640, height() > 0 ? height() : 480);
}

namespace {

// What an unknown kind of feed gives: nothing, after the one warning.
class NoFeed final : public CameraFeed {
public:
    explicit NoFeed(const std::string& source) : CameraFeed(source) {}
    bool read(CameraFrame&) override { return false; }
    bool live() const override { return false; }
    // With no size, intrinsics() falls back to 640 by 480.
    int width() const override { return 0; }
    int height() const override { return 0; }
};

} // namespace

std::unique_ptr<CameraFeed> CameraFeed::openVideo(const std::string& path) {
    return vision::api().openVideo(path);
}
std::unique_ptr<CameraFeed> CameraFeed::openFrames(const std::string& pattern) {
    return vision::api().openFrames(pattern);
}
std::unique_ptr<CameraFeed> CameraFeed::openWebcam(const std::string& device) {
    return vision::api().openWebcam(device);
}

std::unique_ptr<CameraFeed> CameraFeed::open(const std::string& source) {
    // Splits at the first colon only, so later ones stay in the rest: "video:a:b.mp4" opens
    // "a:b.mp4". Without a colon the whole text is the kind and the rest is empty, so plain "v4l2"
    // opens /dev/video0.
    auto colon = source.find(':');
    std::string kind = source.substr(0, colon);
    std::string rest = colon == std::string::npos ? std::string() : source.substr(colon + 1);
    if (kind == "video") return openVideo(rest);
    if (kind == "frames") return openFrames(rest);
    if (kind == "v4l2") return openWebcam(rest.empty() ? "/dev/video0" : rest);
    Log::warning("Camera feed kind not known: " + source);
    return std::make_unique<NoFeed>(source);
}

} // namespace engine::tracking
