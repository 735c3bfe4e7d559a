#pragma once
// Turns the panorama camera by one-finger drags: horizontal drags turn its parent about the
// vertical axis, vertical drags tilt the camera itself within limits.
#include "engine/core/Component.h"
#include "engine/core/Fields.h"
#include "engine/core/SceneObject.h"

namespace varnelar {

class CameraControl : public engine::BehaviourComponent<CameraControl> {
public:
    // Limits of the local rotation's x component: about 73.7° one way, 60° the other.
    static constexpr float TiltUp = 0.6f, TiltDown = -0.5f;

    float movementSpeed = 5;
    float TouchBegin = 0, TouchMove = 0, jarak = 0;
    float TouchBeginx = 0, TouchMovex = 0, jarakx = 0;
    float rotateCam = 0;
    engine::Ref<engine::SceneObject> _transform;
    bool gyroBool = false;                   // drags are ignored while true
    static inline bool Touchboolean = false; // a drag is in progress, for every instance

protected:
    void onCreate() override { _transform = &sceneObject(); }
    void beforeFirstFrame() override;
    void onFrame() override;

    ENGINE_FIELDS(movementSpeed, TouchBegin, TouchMove, jarak, TouchBeginx, TouchMovex, jarakx,
                  rotateCam, _transform, gyroBool)
};

// Turns a model with one finger and scales it with two, ignoring touches over UI elements.
class ControllerModels : public engine::BehaviourComponent<ControllerModels> {
public:
    float rotationRate = 0.5f; // degrees per pixel of horizontal drag

    static bool IsPointerOverUIObject();

protected:
    void onEnabled() override;
    void afterFrame() override;

    ENGINE_FIELDS(rotationRate)
};

} // namespace varnelar
