#pragma once
// An image target made at run time from an image file: set its data source, active-control
// strategy, path, name and scale, then attach it to an image tracker. Found and lost are raised
// on the main thread at the tracking stage; while it is tracked the tracker keeps this object's
// transform on the printed marker, so children stand on it (x along the image's width, z towards
// its top edge, y out of the page, one unit of `scale` being the printed width).
#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/Ref.h"

#include <string>

namespace engine::tracking {

class ImageTracker;

enum class TargetDataSource { ImageFile };
enum class ActiveControl { None };
enum class PathType { Absolute };

class ImageTarget : public BehaviourComponent<ImageTarget> {
public:
    ImageTarget() = default;
    ImageTarget(const ImageTarget& other); // a copy is not attached
    ~ImageTarget() override;

    void setDataSource(TargetDataSource s) { _dataSource = s; }
    TargetDataSource dataSource() const { return _dataSource; }
    // None: the tracker never shows or hides the object; found and lost subscribers do.
    void setActiveControl(ActiveControl c) { _activeControl = c; }
    ActiveControl activeControl() const { return _activeControl; }
    void setPathType(PathType t) { _pathType = t; }
    void setPath(std::string path) { _path = std::move(path); }
    const std::string& path() const { return _path; }
    void setTargetName(std::string name) { _targetName = std::move(name); }
    const std::string& targetName() const { return _targetName; }
    void setScale(float scale) { _scale = scale; }
    float scale() const { return _scale; }
    // Hands the target to the tracker, which loads the image off the main thread. A target
    // tracked until now raises lost (moved to another tracker, or to none).
    void setTracker(ImageTracker* tracker);
    ImageTracker* tracker() const { return _tracker.get(); }

    bool tracked() const { return _tracked; }

    Event<> found;
    Event<> lost;

protected:
    void onDestroyed() override;

private:
    friend class ImageTracker;
    void detach();

    TargetDataSource _dataSource = TargetDataSource::ImageFile;
    ActiveControl _activeControl = ActiveControl::None;
    PathType _pathType = PathType::Absolute;
    std::string _path;
    std::string _targetName;
    float _scale = 1;
    Ref<ImageTracker> _tracker;
    int _id = -1;
    bool _tracked = false;
};

} // namespace engine::tracking
