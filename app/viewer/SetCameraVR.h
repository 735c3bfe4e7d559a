#pragma once
// The headset layout: the two eye cameras in landscape, or the single camera in portrait.
#include "engine/core/Component.h"
#include "engine/core/Fields.h"
#include "engine/core/SceneObject.h"

namespace varnelar {

class SetCameraVR : public engine::BehaviourComponent<SetCameraVR> {
public:
    engine::Ref<engine::SceneObject> CameraVR;    // the single camera
    engine::Ref<engine::SceneObject> CameraGroup; // the two eye cameras

    void ActiveCameraVR(bool value);

protected:
    void beforeFirstFrame() override { ActiveCameraVR(false); }
    // Leaving the viewer in the headset layout would leave the AR screen in landscape, never
    // sleeping, and the next entry in gyro mode with two eye cameras.
    void onDisabled() override {
        if (_headset) ActiveCameraVR(false);
    }

    ENGINE_FIELDS(CameraVR, CameraGroup)

private:
    bool _headset = false;
};

// Moves the viewer's camera to a viewpoint when a hotspot is tapped.
class CameraMovement : public engine::BehaviourComponent<CameraMovement> {
public:
    static inline engine::Ref<CameraMovement> instance;

    std::vector<engine::Ref<engine::SceneObject>> posButton; // the viewpoint hotspots

    // The camera goes to the grandparent of `obj`, at its origin, unturned.
    void GotoPosView(engine::SceneObject& obj);

protected:
    void beforeFirstFrame() override { instance = this; }

    ENGINE_FIELDS(posButton)
};

} // namespace varnelar
