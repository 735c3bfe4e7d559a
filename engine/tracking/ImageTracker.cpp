/*
 * Connects a camera feed and a Tracker to the scene. The hook added in onEnabled() runs
 * trackingStage(), which polls results, raises the events, moves the targets and only then submits
 * a new picture, so a picture's results come from a later poll() at the earliest. The ids returned
 * by attach() key _targets and reappear in events and poses, which ties each result to its
 * ImageTarget.
 */
#include "engine/tracking/ImageTracker.h"
#include "engine/core/Runtime.h"
#include "engine/core/Transform.h"
#include "engine/tracking/ImageTarget.h"

#include <vector>

namespace engine::tracking {

ImageTracker::ImageTracker() : _tracker(std::make_shared<Tracker>()) {}

ImageTracker::ImageTracker(const ImageTracker& other)
    : BehaviourComponent<ImageTracker>(other), _tracker(std::make_shared<Tracker>()) {}

ImageTracker::~ImageTracker() {
    // Clears the back reference in targets that still exist; ref.get() is null for one that is
    // already gone.
    for (auto& [id, ref] : _targets)
        if (ImageTarget* t = ref.get()) t->_tracker = Ref<ImageTracker>();
}

void ImageTracker::setFeed(std::unique_ptr<CameraFeed> feed) {
    _feed = std::move(feed);
    if (_feed && !_intrinsicsSet) _tracker->setIntrinsics(_feed->intrinsics());
}

void ImageTracker::setIntrinsics(const Intrinsics& k) {
    // Invalid values, such as fx = 0, clear the flag, so a later setFeed() applies the feed's
    // intrinsics again.
    _intrinsicsSet = k.valid();
    _tracker->setIntrinsics(k);
}

Intrinsics ImageTracker::intrinsics() const {
    return _tracker->intrinsics();
}

void ImageTracker::onEnabled() {
    _hook = Runtime::current().addHook(Stage::Tracking, [this] { trackingStage(); });
}

void ImageTracker::onDisabled() {
    if (_hook) Runtime::current().removeHook(_hook);
    // 0 means that no hook is registered, so a repeated disable removes nothing.
    _hook = 0;
}

int ImageTracker::attach(ImageTarget& target) {
    const int id = _tracker->addTarget(target.targetName(), target.path(), target.scale());
    _targets[id] = Ref<ImageTarget>(&target);
    return id;
}

void ImageTracker::detach(int id) {
    _targets.erase(id);
    _tracker->removeTarget(id);
}

void ImageTracker::trackingStage() {
    const double now = Runtime::current().time().realElapsed;
    TrackingUpdate update = _tracker->poll(now);
    // A handler may add or remove targets or destroy this component's object: look each target
    // up afresh, and stop as soon as this component is gone.
    const Ref<ImageTracker> self(this);
    for (const auto& e : update.events) {
        auto it = _targets.find(e.id);
        if (it == _targets.end()) continue;
        Ref<ImageTarget> ref = it->second;
        ImageTarget* t = ref.get();
        if (!t) continue;
        const bool isFound = e.kind == TrackingEvent::Kind::Found;
        // An event that repeats the target's present state is dropped, so found and lost alternate
        // for each target.
        if (t->_tracked == isFound) continue;
        t->_tracked = isFound;
        if (isFound)
            t->found.raise();
        else
            t->lost.raise();
        if (!self) return;
    }
    for (const auto& pose : update.poses) {
        auto it = _targets.find(pose.id);
        // A found or lost handler may have detached this target since poll(), so its pose can
        // arrive without an entry.
        if (it == _targets.end()) continue;
        if (ImageTarget* t = it->second.get()) {
            Transform& tr = t->transform();
            tr.setLocalPosition(pose.position * 1.f);
            tr.setLocalRotation(pose.rotation);
        }
    }
    if (_feed) {
        CameraFrame frame;
        if (_feed->read(frame)) {
            if (!_intrinsicsSet && frame.number == 0) _tracker->setIntrinsics(_feed->intrinsics());
            // Copied before the move below, which may leave frame without its pixels.
            _latest = frame;
            _tracker->submit(std::move(frame), now);
        }
    }
}

} // namespace engine::tracking
