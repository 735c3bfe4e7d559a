/*
 * Switches between the single camera and the headset pair, along with screen orientation and
 * sleep, and moves the camera between viewpoints. The chosen layout is remembered in _headset, so
 * that disabling the component undoes only a headset layout.
 */
#include "app/viewer/SetCameraVR.h"

#include "engine/core/Operations.h"
#include "engine/render/Screen.h"

namespace varnelar {

void SetCameraVR::ActiveCameraVR(bool value) {
    _headset = value;
    if (CameraVR) CameraVR->setActive(!value);
    if (CameraGroup) CameraGroup->setActive(value);
    engine::Screen::setOrientation(value ? engine::ScreenOrientation::LandscapeLeft
                                         : engine::ScreenOrientation::Portrait);
    engine::Screen::setSleepTimeout(value ? engine::SleepTimeout::NeverSleep
                                          : engine::SleepTimeout::SystemSetting);
}

void CameraMovement::GotoPosView(engine::SceneObject& obj) {
    // Brings back a hotspot that was hidden at an earlier viewpoint.
    for (auto& hotspot : posButton)
        if (hotspot) hotspot->setActive(true);
    engine::SceneObject* parent = obj.parent();
    engine::SceneObject* target = parent ? parent->parent() : nullptr;
    // The parent is set before the pose is zeroed, because the zeros count relative to it.
    transform().setParent(target ? &target->transform() : nullptr);
    transform().setLocalPosition({0, 0, 0});
    transform().setLocalEuler({0, 0, 0});
}

namespace {
// What buttons, scripted runs and animation events can call.
const auto operations = engine::operationsOf<SetCameraVR>("SetCameraVR")
                            .add("ActiveCameraVR", &SetCameraVR::ActiveCameraVR);
} // namespace

} // namespace varnelar
