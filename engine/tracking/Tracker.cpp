// The tracker's calls, carried out by the vision module (vision/Tracker.cpp).
#include "engine/tracking/Tracker.h"
#include "engine/tracking/vision/Vision.h"

namespace engine::tracking {

// Keeps the vision module's types out of the public header; the tracker's state lives in the core.
struct Tracker::Impl {
    std::unique_ptr<vision::TrackerCore> core;
};

// The first use of vision::api() in the process loads the module, and the process exits with
// status 127 if that fails.
Tracker::Tracker(TrackerSettings settings)
    : _impl(std::make_unique<Impl>(Impl{vision::api().makeTracker(settings)})) {}

// Must stay in this file, where Impl is complete, for unique_ptr to delete it.
Tracker::~Tracker() = default;

int Tracker::addTarget(const std::string& name, const std::string& imagePath, float scale) {
    return _impl->core->addTarget(name, imagePath, scale);
}

int Tracker::addTarget(const std::string& name, const RgbImage& image, float scale) {
    return _impl->core->addTarget(name, image, scale);
}

std::vector<int> Tracker::loadDataset(const std::string& datPath, const std::string& xmlPath) {
    return _impl->core->loadDataset(datPath, xmlPath);
}

bool Tracker::saveDataset(const std::string& datPath, const std::string& xmlPath) const {
    return _impl->core->saveDataset(datPath, xmlPath);
}

void Tracker::removeTarget(int id) {
    _impl->core->removeTarget(id);
}

TargetState Tracker::state(int id) const {
    return _impl->core->state(id);
}

std::string Tracker::name(int id) const {
    return _impl->core->name(id);
}

int Tracker::targetCount() const {
    return _impl->core->targetCount();
}

bool Tracker::waitUntilPrepared(double seconds) const {
    return _impl->core->waitUntilPrepared(seconds);
}

void Tracker::setIntrinsics(const Intrinsics& k) {
    _impl->core->setIntrinsics(k);
}

Intrinsics Tracker::intrinsics() const {
    return _impl->core->intrinsics();
}

FrameResult Tracker::process(const CameraFrame& frame) {
    return _impl->core->process(frame);
}

// Taken by value and moved on, so a caller that moves its frame in, as ImageTracker does, hands
// over the pixels without a copy here.
void Tracker::submit(CameraFrame frame, double now) {
    _impl->core->submit(std::move(frame), now);
}

// Pass the same clock as to submit(), since the two times are compared to notice a stalled camera.
// Events are handed out once, so a second caller would take them from ImageTracker.
TrackingUpdate Tracker::poll(double now) {
    return _impl->core->poll(now);
}

void Tracker::drain() {
    _impl->core->drain();
}

} // namespace engine::tracking
