#pragma once
// The boundary between engine/tracking's public classes and the vision code behind them. The
// vision code (everything that computes with OpenCV) is built into a module that the first use of
// tracking opens, so a process that never tracks (a start, a sync, a render) does not load
// OpenCV and the dozen libraries behind it. Private to engine/tracking.
//
// Both sides are built from the same tree by the same compiler, so the boundary passes C++
// types; ApiVersion tells a module with another table apart (raise it when the table or an
// interface changes).
#include "engine/core/Log.h"
#include "engine/tracking/CameraFeed.h"
#include "engine/tracking/Dataset.h"
#include "engine/tracking/MarkerRating.h"
#include "engine/tracking/SyntheticPage.h"
#include "engine/tracking/Tracker.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine::tracking::vision {

// What Tracker does (see Tracker.h for each call's meaning).
class TrackerCore {
public:
    virtual ~TrackerCore() = default;
    virtual int addTarget(const std::string& name, const std::string& imagePath, float scale) = 0;
    virtual int addTarget(const std::string& name, const RgbImage& image, float scale) = 0;
    virtual std::vector<int> loadDataset(const std::string& datPath,
                                         const std::string& xmlPath) = 0;
    virtual bool saveDataset(const std::string& datPath, const std::string& xmlPath) const = 0;
    virtual void removeTarget(int id) = 0;
    virtual TargetState state(int id) const = 0;
    virtual std::string name(int id) const = 0;
    virtual int targetCount() const = 0;
    virtual bool waitUntilPrepared(double seconds) const = 0;
    virtual void setIntrinsics(const Intrinsics& k) = 0;
    virtual Intrinsics intrinsics() const = 0;
    virtual FrameResult process(const CameraFrame& frame) = 0;
    virtual void submit(CameraFrame frame, double now) = 0;
    virtual TrackingUpdate poll(double now) = 0;
    virtual void drain() = 0;
};

// What SyntheticPageFeed does (see SyntheticPage.h).
class PageCore {
public:
    virtual ~PageCore() = default;
    virtual bool read(CameraFrame& out) = 0;
    virtual bool live() const = 0;
    virtual CameraFrame render(int n) const = 0;
    virtual std::vector<MarkerTruth> truth(int n) const = 0;
    virtual const SyntheticPageSettings& settings() const = 0;
    virtual bool writeTo(const std::string& dir) const = 0;
};

inline constexpr int ApiVersion = 1;

struct Api {
    int version;
    std::unique_ptr<TrackerCore> (*makeTracker)(const TrackerSettings&);
    // `settings.path` is already filled in.
    std::unique_ptr<PageCore> (*makePage)(SyntheticPageSettings settings);
    std::unique_ptr<CameraFeed> (*openVideo)(const std::string& path);
    std::unique_ptr<CameraFeed> (*openFrames)(const std::string& pattern);
    std::unique_ptr<CameraFeed> (*openWebcam)(const std::string& device);
    std::optional<RgbImage> (*readImageFile)(const std::string& path);
    std::optional<RgbImage> (*readImageFileAtMost)(const std::string& path, int maxSide);
    bool (*writeImageFile)(const std::string& path, const RgbImage& image);
    MarkerRating (*rateMarker)(const RgbImage& image);
    MarkerRating (*rateMarkerFile)(const std::string& path);
    std::optional<std::vector<DatasetEntry>> (*readDatasetList)(const std::string& xmlPath);
    bool (*writeDatasetFromFolder)(const std::string& markerDir, const std::string& datPath,
                                   const std::string& xmlPath);
    RgbImage (*drawSampleMarker)(std::uint32_t seed, int width, int height);
    RgbImage (*drawSamplePhoto)(std::uint32_t seed, int width, int height);
};

// What the module uses of the process that opened it: the vision code's log lines go to the
// engine log there (with its sinks and echo settings), not to a copy of its own.
struct Host {
    int version;
    void (*log)(LogLevel level, std::string_view text);
};

// The module's one exported function: the table, or null when `host` is from another build.
inline constexpr const char* EntryPoint = "engine_tracking_vision_open";
using Entry = const Api* (*)(const Host* host);

// Opens the module at the first call. A module that is missing or has another table ends the
// process with its name (status 127), as the dynamic linker would have at start.
const Api& api();

// The vision code itself, in the module (and in engine_tracking_cv for tests that reach detail/).
std::unique_ptr<TrackerCore> makeTracker(const TrackerSettings& settings);
std::unique_ptr<PageCore> makePage(SyntheticPageSettings settings);
std::unique_ptr<CameraFeed> openVideo(const std::string& path);
std::unique_ptr<CameraFeed> openFrames(const std::string& pattern);
std::unique_ptr<CameraFeed> openWebcam(const std::string& device);
std::optional<RgbImage> readImageFile(const std::string& path);
std::optional<RgbImage> readImageFile(const std::string& path, int maxSide);
bool writeImageFile(const std::string& path, const RgbImage& image);
MarkerRating rateMarker(const RgbImage& image);
MarkerRating rateMarkerFile(const std::string& path);
std::optional<std::vector<DatasetEntry>> readDatasetList(const std::string& xmlPath);
bool writeDatasetFromFolder(const std::string& markerDir, const std::string& datPath,
                            const std::string& xmlPath);
RgbImage drawSampleMarker(std::uint32_t seed, int width, int height);
RgbImage drawSamplePhoto(std::uint32_t seed, int width, int height);

} // namespace engine::tracking::vision
