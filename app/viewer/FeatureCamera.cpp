/*
 * Switches the viewer between its three modes. ChangeViewOptions ignores unknown names, then sets
 * up buttons and controllers, then the panels, and last the ActiveGVR flag. "Gyro Mode" and "VR
 * Mode" share the same camera setup and differ in highlighted button, panels, sleep setting and
 * that flag.
 */
#include "app/viewer/FeatureCamera.h"

#include "app/viewer/CameraControl.h"
#include "app/viewer/GyroAndAcc.h"
#include "engine/core/Log.h"
#include "engine/core/Operations.h"
#include "engine/platform/Application.h"
#include "engine/render/Camera.h"
#include "engine/render/Screen.h"

namespace varnelar {

namespace {
void show(const engine::Ref<engine::SceneObject>& object, bool active) {
    if (object) object->setActive(active);
}
void zeroAngles(engine::SceneObject* object) {
    if (object) object->transform().setLocalEuler({0, 0, 0});
}
} // namespace

void FeatureCamera::ChangeViewOptions(const std::string& name) {
    if (name != VRMode && name != Panoramic && name != GyroMode) return;
    if (name != GyroMode) engine::Log::debug(name);
    ResetButton(name);
    GetFeatures(name);
    SetCamera(name == VRMode);
}

void FeatureCamera::ResetButton(const std::string& name) {
    for (auto& button : _TextureClass) {
        if (!button.image) continue;
        // Every button goes back to its normal sprite before the chosen one is highlighted, so the
        // last mode's highlight disappears; a button with a single sprite never changes its look.
        if (!button.spriteUi.empty()) button.image->setSprite(button.spriteUi[0].sprite);
        if (button.Name == name && button.spriteUi.size() > 1)
            button.image->setSprite(button.spriteUi[1].sprite);
    }

    const bool panoramic = name == Panoramic;
    if (auto* gyro = GyroAndAcc::gyroAndAcc.get()) gyro->setEnabled(!panoramic);
    if (_Camera) {
        if (auto* camera = _Camera->get<engine::Camera>()) camera->setEnabled(panoramic);
        if (panoramic) _Camera->transform().setLocalEuler({0, 180, 0});
    }
    show(_Gvr, !panoramic);
    if (_CameraControl) _CameraControl->setEnabled(panoramic);

    // Clears turns left over from the last mode. It comes before ParentThis is set, so that
    // ParentThis keeps its angles even if it is one of these objects.
    zeroAngles(_CameraControl ? &_CameraControl->sceneObject() : nullptr);
    zeroAngles(&sceneObject());
    zeroAngles(sceneObject().parent());

    if (!panoramic) {
        if (!ParentThis) return;
        const bool ios = engine::Application::platform() == engine::Platform::IOS;
        ParentThis->transform().setLocalEuler(ios ? engine::vec3(90, 180, 0) : engine::vec3(0));
    }
    engine::Screen::setSleepTimeout(name == VRMode ? engine::SleepTimeout::NeverSleep
                                                   : engine::SleepTimeout::SystemSetting);
}

// "Panoramic" shows PanelUI, GyroBtn and PanoUI; "Gyro Mode" shows PanelUI, VRBtn, PanoBtn and
// GyroUI. "VR Mode" leaves just VRBtn and PanoBtn set active.
void FeatureCamera::GetFeatures(const std::string& NameFeature) {
    const bool pano = NameFeature == Panoramic, gyro = NameFeature == GyroMode;
    show(PanelUI, pano || gyro);
    show(GyroBtn, pano);
    show(VRBtn, !pano);
    show(PanoBtn, !pano);
    show(GyroUI, gyro);
    show(PanoUI, pano);
}

namespace {
// What buttons, scripted runs and animation events can call.
const auto operations = engine::operationsOf<FeatureCamera>("FeatureCamera")
                            .add("ChangeViewOptions", &FeatureCamera::ChangeViewOptions)
                            .add("playAnim", &FeatureCamera::playAnim);
} // namespace

} // namespace varnelar
