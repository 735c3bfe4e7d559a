#include "engine/tracking/ImageTarget.h"
#include "engine/tracking/ImageTracker.h"

namespace engine::tracking {

ImageTarget::ImageTarget(const ImageTarget& other)
    : BehaviourComponent<ImageTarget>(other), _dataSource(other._dataSource),
      _activeControl(other._activeControl), _pathType(other._pathType), _path(other._path),
      _targetName(other._targetName), _scale(other._scale) {}

ImageTarget::~ImageTarget() {
    detach();
}

void ImageTarget::setTracker(ImageTracker* tracker) {
    if (tracker == _tracker.get() && _id >= 0) return;
    const bool wasTracked = _tracked;
    detach();
    _tracker = Ref<ImageTracker>(tracker);
    if (tracker) _id = tracker->attach(*this);
    // What a found target showed must not stay on once no tracker follows it here: the new
    // tracker raises found again when it finds the page.
    if (wasTracked) lost.raise();
}

void ImageTarget::onDestroyed() {
    detach();
}

void ImageTarget::detach() {
    if (ImageTracker* t = _tracker.get(); t && _id >= 0) t->detach(_id);
    _id = -1;
    _tracked = false;
}

} // namespace engine::tracking
