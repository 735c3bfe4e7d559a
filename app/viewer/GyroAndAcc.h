#pragma once
// Makes the viewer camera follow the device's rotation, and enters and leaves the viewer.
#include "engine/core/Component.h"
#include "engine/core/Fields.h"
#include "engine/core/SceneObject.h"

namespace varnelar {

class GyroAndAcc : public engine::BehaviourComponent<GyroAndAcc> {
public:
    static inline engine::Ref<GyroAndAcc> gyroAndAcc;
    static constexpr const char* ContainerName = "Camera Container";

    bool gyroBools = false; // the device has a gyroscope (gyroscope path)
    bool gyro = false;      // the device gyroscope is enabled
    engine::Ref<engine::SceneObject>
        cameraContainer; // carries the raw attitude; the camera is its child
    float _calibrationYAngle = 0;
    float _smoothing = 0.01f;

    void GoToVRMode(bool value);

protected:
    void onCreate() override;
    void beforeFirstFrame() override;
    void onFrame() override;

private:
    // The viewer rig: the camera's grandparent before the container was put above the camera.
    engine::Ref<engine::SceneObject> _rig;

    ENGINE_FIELDS(gyroBools, gyro, cameraContainer, _calibrationYAngle, _smoothing, _rig)
};

} // namespace varnelar
