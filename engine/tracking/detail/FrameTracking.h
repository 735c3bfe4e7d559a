#pragma once
// One feed's tracking, frame by frame: the flow and re-alignment of every tracked page, when to
// search and where, adopting what the search found, found and lost, the poses. It holds the state
// between frames (tracks, the previous frame's pyramid) but no thread and no lock: the caller
// runs one frame at a time.
#include "engine/tracking/Tracker.h"
#include "engine/tracking/detail/Pose.h"
#include "engine/tracking/detail/Search.h"

#include <map>
#include <optional>

namespace engine::tracking::detail {

// A frame to search elsewhere, with what it is searched for and the pages tracked in it.
struct SearchRequest {
    cv::Mat gray;
    cv::Rect area;
    TargetSet targets;
    std::vector<TrackedPage> tracked;
};

// What a search found in the frame `gray`.
struct SearchFinds {
    cv::Mat gray;
    std::vector<Find> found;
};

// Where the search runs when it is not run in the frame itself.
class SearchHandOff {
public:
    virtual ~SearchHandOff() = default;
    // The finds of an earlier request, once.
    virtual std::optional<SearchFinds> take() = 0;
    // False when it cannot take a request now.
    virtual bool offer(SearchRequest&& request) = 0;
};

class FrameTracking {
public:
    // Frames with a longer side are tracked on a copy reduced to it; poses are in full px.
    static constexpr int MaxFrameSide = 3840;

    explicit FrameTracking(const TrackerSettings& settings);

    // Tracks of targets no longer in the set end without an event.
    void setTargets(TargetSet targets);
    void setIntrinsics(const Intrinsics& k);
    const Intrinsics& intrinsics() const { return _k; }

    // One frame. Without a hand-off the search runs here, one strip of the frame at a time while
    // pages are tracked; with one, what it found earlier is carried to this frame and adopted,
    // and the whole frame is offered to it.
    FrameResult step(const CameraFrame& frame, SearchHandOff* handOff = nullptr);

    // Ends every track, as when the camera stopped: a lost event for each found target.
    std::vector<TrackingEvent> loseAll(int frame);

private:
    struct Track {
        int id = -1;
        cv::Matx33d H;                           // working marker px -> frame px
        cv::Matx33d motion = cv::Matx33d::eye(); // last frame-to-frame change of H
        bool tracked = false;                    // in the newest frame
        double agreement = 0;                    // of its re-alignment in the newest frame
        int unaligned = 0; // frames in a row carried by the flow alone (too smeared to align)
        int missed = 0;    // frames in a row not tracked
        bool hasCentre = false;
        bool reacquireTried = false;        // in the newest frame
        cv::Point2d centre;                 // of the page where last tracked, frame px
        cv::Point2d velocity, lastVelocity; // of the centre in the last two moves, px per frame
        bool found = false;                 // a found event was raised and no lost since
        double lastSeen = 0;
        double lastTime = 0;
        CornerFilter filter;
    };

    std::vector<TrackedPage> trackedPages() const;
    void adopt(int id, const cv::Matx33d& H, double agreement);
    void keepOnePerPlace();
    bool findAgain(Track& tr, const cv::Mat& gray, const std::vector<cv::Mat>& pyramid);
    void adoptEarlier(SearchFinds finds, const cv::Mat& gray, const std::vector<cv::Mat>& pyramid);
    TargetPose poseOf(Track& tr, double time);
    cv::Matx33d K() const { return {_k.fx, 0, _k.cx, 0, _k.fy, _k.cy, 0, 0, 1}; }

    TrackerSettings _settings;
    SearchSettings _search;
    Intrinsics _k;
    bool _kSet = false;
    TargetSet _targets;
    std::map<int, Track> _tracks;
    std::vector<cv::Mat> _prevPyramid;
    cv::Size _prevSize;
    int _lastSearch = -1000;
    int _searchTurn = 0;
    double _reduction = 1; // of the newest frame
    cv::Ptr<cv::ORB> _orb;
};

} // namespace engine::tracking::detail
