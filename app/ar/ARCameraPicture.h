#pragma once
// Puts the tracker's newest camera frame behind the AR camera's content and keeps the camera's
// projection on the feed's intrinsics, so that content lines up with the printed page. Opens the
// run's feed (ArFeed.h) for the tracker when the tracker has none.
#include "engine/core/Component.h"
#include "engine/core/Fields.h"
#include "engine/render/Camera.h"
#include "engine/tracking/ImageTracker.h"

#include <memory>

namespace varnelar {

class ARCameraPicture : public engine::BehaviourComponent<ARCameraPicture> {
public:
    engine::Ref<engine::tracking::ImageTracker> tracker;
    engine::Ref<engine::Camera> camera;

protected:
    void beforeFirstFrame() override;
    void onFrame() override;

private:
    int _shown = -1; // number of the frame shown

    ENGINE_FIELDS(tracker, camera, _shown)
};

} // namespace varnelar
