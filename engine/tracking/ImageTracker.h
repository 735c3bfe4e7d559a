#pragma once
// The image tracker component: one per AR scene. It owns the tracker and the camera feed; at the
// tracking stage of every frame it takes the newest results (never waiting for vision work),
// raises found and lost on the image targets attached to it and sets each tracked target
// object's transform to the marker's pose in camera space, then hands the feed's newest picture
// to the worker thread.
#include "engine/core/Component.h"
#include "engine/tracking/CameraFeed.h"
#include "engine/tracking/Tracker.h"

#include <map>
#include <memory>

namespace engine::tracking {

class ImageTarget;

class ImageTracker : public BehaviourComponent<ImageTracker> {
public:
    ImageTracker();
    ImageTracker(const ImageTracker& other); // a copy starts with no feed and no targets
    ~ImageTracker() override;

    void setFeed(std::unique_ptr<CameraFeed> feed);
    CameraFeed* feed() const { return _feed.get(); }
    // Default: the feed's intrinsics.
    void setIntrinsics(const Intrinsics& k);
    Intrinsics intrinsics() const;
    // The picture behind the content: the newest frame taken from the feed.
    const CameraFrame& latestFrame() const { return _latest; }

    Tracker& tracker() { return *_tracker; }
    // Blocks until the worker has processed every handed-over frame; for tests and tools.
    void finishWork() { _tracker->drain(); }

protected:
    void onEnabled() override;
    void onDisabled() override;

private:
    friend class ImageTarget;
    int attach(ImageTarget& target);
    void detach(int id);
    void trackingStage();

    std::shared_ptr<Tracker> _tracker;
    std::unique_ptr<CameraFeed> _feed;
    bool _intrinsicsSet = false;
    CameraFrame _latest;
    std::map<int, Ref<ImageTarget>> _targets;
    int _hook = 0;
};

} // namespace engine::tracking
