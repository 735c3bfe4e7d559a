#pragma once
// The image tracker: finds printed marker images in camera frames and follows them.
//
// Targets are prepared on a preparation thread as soon as they are added (a bounded working
// size, features at several scales), so adding never waits. Frames are either processed on the
// calling thread (process(): deterministic, for tools, tests and benchmarks) or handed to the
// tracker's worker thread (submit(): never waits; the newest frame wins). poll() hands out the
// found and lost events since the last poll and the newest poses, without waiting for vision work.
#include "engine/tracking/Image.h"
#include "engine/tracking/Intrinsics.h"

#include <glm/gtc/quaternion.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace engine::tracking {

struct TrackerSettings {
    float lossTimeout = 0.05f; // seconds of feed time untracked before a target is lost
    int detectInterval = 3;    // while something is tracked, search for the rest every N frames
    int frameFeatures = 3000;  // features per search frame
    int maxCandidates = 4;     // top-voted targets verified per search frame
    // OpenCV's worker threads, a process-wide setting: 1 keeps the vision work on the tracker's
    // own threads, 0 uses all cores, -1 leaves the setting alone.
    int threads = -1;
    bool smoothing = true; // jitter filter on the corners; it lets motion through at once
    // submit(): search on a thread of its own, so tracked frames never wait for a search.
    bool searchThread = true;
};

enum class TargetState { Preparing, Ready, Failed };

// A target's pose in one frame. Corners are frame pixels (x right, y down) of the marker image's
// top-left, top-right, bottom-right and bottom-left corners. The pose is the marker's frame in
// camera space in the engine's conventions (x right, y up, z forward): its origin at the marker's
// centre, its x along the image's width, its z towards the image's top edge and its y out of the
// page, one unit of the target's scale being the marker's printed width.
struct TargetPose {
    int id = -1;
    std::string name;
    std::array<glm::vec2, 4> corners{};
    glm::vec3 position{0};
    glm::quat rotation{1, 0, 0, 0};
};

struct TrackingEvent {
    enum class Kind { Found, Lost };
    Kind kind;
    int id;
    std::string name;
    int frame; // the frame in which it happened
};

struct FrameResult {
    int frame = -1;
    double ms = 0; // vision time for this frame
    bool searched = false;
    std::vector<TargetPose> poses; // targets tracked in this frame
    std::vector<TrackingEvent> events;
};

struct TrackingUpdate {
    int frame = -1; // newest processed frame, -1 when none yet
    double ms = 0;  // vision time on the tracking thread for that frame
    std::vector<TargetPose> poses;
    std::vector<TrackingEvent> events; // since the last poll, oldest first
};

class Tracker {
public:
    explicit Tracker(TrackerSettings settings = {});
    ~Tracker();
    Tracker(const Tracker&) = delete;
    Tracker& operator=(const Tracker&) = delete;

    // Returns the target's id at once; preparation runs on the preparation thread. A file that
    // does not decode or is too small logs a warning naming it and the target ends Failed.
    // `scale` is the printed width in scene units.
    int addTarget(const std::string& name, const std::string& imagePath, float scale = 1);
    int addTarget(const std::string& name, const RgbImage& image, float scale = 1);
    // Loads a prepared target set (see Dataset.h); returns the ids, empty on failure.
    std::vector<int> loadDataset(const std::string& datPath, const std::string& xmlPath);
    // Writes every Ready target as a prepared set.
    bool saveDataset(const std::string& datPath, const std::string& xmlPath) const;

    // Forgets the target: no more events or poses for it (none is raised for the removal).
    void removeTarget(int id);

    TargetState state(int id) const;
    std::string name(int id) const;
    int targetCount() const;
    // Blocks until nothing is being prepared or `seconds` passed; for tools and tests.
    bool waitUntilPrepared(double seconds = 30) const;

    void setIntrinsics(const Intrinsics& k);
    Intrinsics intrinsics() const;

    FrameResult process(const CameraFrame& frame);

    // Hands the frame to the worker thread. `now` is the caller's clock in seconds; when no
    // frame came for a while, poll() loses every found target (a stalled camera).
    void submit(CameraFrame frame, double now);
    TrackingUpdate poll(double now);
    // Blocks until the worker has processed every submitted frame and the search thread is idle
    // (what it found is taken up with the next frame); for tests.
    void drain();

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

} // namespace engine::tracking
