#include "app/viewer/GyroAndAcc.h"

#include "app/ar/ARCamObject.h"
#include "app/ui/UIManager.h"
#include "app/viewer/CreateAndAddObject.h"
#include "app/viewer/FeatureCamera.h"
#include "engine/core/Log.h"
#include "engine/core/Operations.h"
#include "engine/platform/Application.h"
#include "engine/sensors/DeviceRotation.h"

namespace varnelar {

using engine::DeviceRotation;
using engine::Platform;

void GyroAndAcc::onCreate() {
    gyroAndAcc = this;
    // Taken before the iOS branch below puts a container above the camera; after that, the same
    // two steps up would end at the camera's former parent.
    if (auto* parent = sceneObject().parent()) _rig = parent->parent();
}

void GyroAndAcc::beforeFirstFrame() {
    switch (engine::Application::platform()) {
    case Platform::Android:
        DeviceRotation::activate();
        break;
    case Platform::IOS: {
        gyroBools = DeviceRotation::gyroscopeAvailable();
        if (!gyroBools) {
            engine::Log::debug("ga support");
            return;
        }
        // The container takes the camera's place in the rig, so that hiding the rig hides it.
        auto* parent = sceneObject().parent();
        auto& container = parent ? engine::SceneObject::create(ContainerName, parent->transform())
                                 : engine::SceneObject::create(ContainerName);
        container.transform().setPosition(transform().position());
        container.transform().setRotation(engine::math::Identity);
        transform().setParent(&container.transform(), true);
        cameraContainer = &container;
        DeviceRotation::enableGyroscope();
        gyro = true;
        break;
    }
    default:
        // A desktop has no rotation sensor; the source it has (the window's look controls, a
        // recorded motion) turns the view in gyro and headset modes as a phone would.
        if (DeviceRotation::source()) DeviceRotation::activate();
        break;
    }
}

void GyroAndAcc::onFrame() {
    const Platform platform = engine::Application::platform();
    if (platform == Platform::Android || (platform != Platform::IOS && DeviceRotation::source())) {
        transform().setRotation(DeviceRotation::fusedRotation());
    } else if (platform == Platform::IOS && cameraContainer) {
        const engine::quat corrected =
            engine::math::euler(0, -_calibrationYAngle, 0) *
            DeviceRotation::correctedAttitude(DeviceRotation::attitude());
        cameraContainer->transform().setRotation(corrected);
        transform().setRotation(engine::math::slerp(transform().rotation(), corrected, _smoothing));
    }
}

// True enters in gyro mode, not in the headset mode. It doesn't activate the rig that false hides.
void GyroAndAcc::GoToVRMode(bool value) {
    ARCamObject* ar = ARCamObject::instance.get();
    if (value) {
        if (auto* viewer = FeatureCamera::current.get())
            viewer->ChangeViewOptions(FeatureCamera::GyroMode);
        if (ar) ar->SetARCamera(false);
        return;
    }
    if (auto* ui = UIManager::instance.get()) ui->VRActive = false;
    if (ar) ar->SetARCamera(true);
    if (_rig) _rig->setActive(false);
    if (auto* owner = CreateAndAddObject::Current.get()) owner->DestroyMyObject();
}

namespace {
// What buttons, scripted runs and animation events can call.
const auto operations =
    engine::operationsOf<GyroAndAcc>("GyroAndAcc").add("GoToVRMode", &GyroAndAcc::GoToVRMode);
} // namespace

} // namespace varnelar
