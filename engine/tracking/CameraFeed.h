#pragma once
// Where camera pictures come from: a webcam (V4L2), a video file, an image sequence or the
// synthetic printed page (SyntheticPage.h). A feed that cannot be opened or stops delivering logs
// one warning and then just has no new frames; read() never blocks for long.
#include "engine/tracking/Image.h"
#include "engine/tracking/Intrinsics.h"

#include <memory>
#include <string>

namespace engine::tracking {

class CameraFeed {
public:
    virtual ~CameraFeed() = default;

    // The next frame when one is ready. False when none is ready now or the feed has ended.
    virtual bool read(CameraFrame& out) = 0;
    // False when the feed could not be opened or has delivered its last frame.
    virtual bool live() const = 0;
    virtual int width() const = 0;
    virtual int height() const = 0;
    const std::string& description() const { return _description; }

    // The default comes from a 60 degree vertical field of view once the size is known.
    Intrinsics intrinsics() const;
    void setIntrinsics(const Intrinsics& k) { _intrinsics = k; }

    // "video:FILE", "frames:PATTERN" (printf-style, from 0 or 1) or "v4l2:DEVICE" (a path or a
    // number). Never null: a feed that failed to open warns once and delivers nothing.
    static std::unique_ptr<CameraFeed> open(const std::string& source);
    static std::unique_ptr<CameraFeed> openVideo(const std::string& path);
    static std::unique_ptr<CameraFeed> openFrames(const std::string& pattern);
    static std::unique_ptr<CameraFeed> openWebcam(const std::string& device);

protected:
    explicit CameraFeed(std::string description) : _description(std::move(description)) {}

private:
    std::string _description;
    Intrinsics _intrinsics;
};

} // namespace engine::tracking
