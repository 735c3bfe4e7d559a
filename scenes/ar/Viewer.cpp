// The 360° viewer, inactive until its button enters it: the device-turned camera (one, or two
// eye cameras for a headset), the drag camera, the panorama sphere and its stations, and the
// viewer's own UI (mode buttons, hints, back).
#include "scenes/ar/ArParts.h"

#include "app/viewer/CameraControl.h"
#include "app/viewer/CreateAndAddObject.h"
#include "app/viewer/FeatureCamera.h"
#include "app/viewer/GyroAndAcc.h"
#include "app/viewer/SetCameraVR.h"
#include "engine/assets/Mesh.h"
#include "engine/render/Camera.h"
#include "engine/render/MeshView.h"
#include "scenes/Panorama.h"

namespace varnelar::scenes::ar_parts {

using engine::Ref;
using engine::SceneObject;
namespace colour = look::palette;
namespace at = layout::viewer;

void buildViewer(engine::Scene& scene, Controllers& c) {
    auto& rig = scene.createObject(scenes::ar::ViewerRig);
    rig.setActive(false);
    auto& holder = SceneObject::create("Holder", rig.transform());
    // The device-turned view: one camera, or two eye cameras side by side for a headset.
    auto& gvr = SceneObject::create("GvrCamera", holder.transform());
    c.gyro = &gvr.add<GyroAndAcc>();
    auto& mono = SceneObject::create("MonoCamera", gvr.transform());
    mono.add<engine::Camera>().setDepth(1);
    auto& eyes = SceneObject::create("EyeCameras", gvr.transform());
    for (int eye = 0; eye < 2; ++eye) {
        auto& o = SceneObject::create(eye ? "RightEye" : "LeftEye", eyes.transform());
        o.transform().setLocalPosition({(eye ? 0.5f : -0.5f) * at::eyeSeparation, 0, 0});
        auto& cam = o.add<engine::Camera>();
        cam.setRect({eye * 0.5f, 0, 0.5f, 1});
        cam.setDepth(2);
        cam.setFieldOfView(at::eyeFieldOfView);
    }
    auto& panoParent = SceneObject::create("PanoParent", rig.transform());
    auto& pano = SceneObject::create("PanoCamera", panoParent.transform());
    pano.add<engine::Camera>().setDepth(1);
    auto& control = pano.add<CameraControl>();

    // The sphere: made from its template under the pivot that stations turn.
    auto& pivot = SceneObject::create("StationPivot", rig.transform());
    auto& mount = SceneObject::create("Mount", pivot.transform());
    auto& owner = SceneObject::create("SphereOwner", mount.transform());
    auto& spheres = owner.add<CreateAndAddObject>();
    auto& sphereTemplate = SceneObject::create("PanoramaSphere", rig.transform());
    sphereTemplate.transform().setLocalScale(engine::vec3(at::sphereRadius));
    auto& sphereView = sphereTemplate.add<engine::MeshView>();
    sphereView.setMesh(engine::Mesh::sphere(64, 32, true));
    int stationCount = 0;
    const look::StationLook* stationLooks = look::sampleStations(stationCount);
    auto& stations = rig.add<GetNameStation>();
    stations.sphere = &pivot;
    for (int i = 0; i < stationCount; ++i) {
        auto material = engine::Material::create(stationLooks[i].name);
        material->setMainTexture(look::underwaterPanorama(stationLooks[i]));
        stations.materials.push_back(material);
        stations.stationSphereRotation.push_back({0, 90.0f * i, 0});
    }
    sphereView.setCommonMaterial(stations.materials[0]);
    sphereTemplate.setActive(false);
    spheres.dummy = &sphereTemplate;

    auto& modes = rig.add<FeatureCamera>();
    modes._CameraControl = &control;
    modes._Camera = &pano;
    modes._Gvr = &gvr;
    auto& layout = rig.add<SetCameraVR>();
    layout.CameraVR = &mono;
    layout.CameraGroup = &eyes;
    c.modes = &modes;
    c.layout = &layout;

    auto& ui = look::uiRoot(SceneObject::create("ViewerUi", rig.transform()), 20);
    auto& panel = place(ui, "PanelUI", at::modePanel);
    look::panel(panel, Glass);
    modes.PanelUI = &panel.sceneObject();
    struct ModeButton {
        const char* name;
        const char* caption;
        float x;
        Ref<SceneObject> FeatureCamera::*field;
    };
    for (const ModeButton& b :
         {ModeButton{FeatureCamera::Panoramic, "Drag", at::dragX, &FeatureCamera::PanoBtn},
          ModeButton{FeatureCamera::GyroMode, "Gyro", at::gyroX, &FeatureCamera::GyroBtn},
          ModeButton{FeatureCamera::VRMode, "Headset", at::headsetX, &FeatureCamera::VRBtn}}) {
        auto& button = look::button(panel.sceneObject(), std::string(b.name) + " Button", b.caption,
                                    {b.x, 0.5f}, {0, 0}, at::modeButton, colour::teal);
        auto* image = button.sceneObject().get<engine::Image>();
        modes._TextureClass.push_back({b.name, {{nullptr}, {nullptr}}, image});
        const std::string name = b.name;
        button.onClick.add(
            [modes = Ref<FeatureCamera>(c.modes), layout = Ref<SetCameraVR>(c.layout), name] {
                if (modes) modes->ChangeViewOptions(name);
                if (layout) layout->ActiveCameraVR(name == FeatureCamera::VRMode);
            });
        modes.*b.field = &button.sceneObject();
    }
    auto& gyroHint = place(ui, "GyroUI", at::hint, false);
    look::label(gyroHint, "Turn your phone to look around", 42, colour::foam);
    modes.GyroUI = &gyroHint.sceneObject();
    auto& panoHint = place(ui, "PanoUI", at::hint, false);
    look::label(panoHint, "Drag to look around", 42, colour::foam);
    modes.PanoUI = &panoHint.sceneObject();
    auto& back = look::button(ui, "BackButton", "Back", at::back.anchor, at::back.offset,
                              at::back.size, Glass);
    back.onClick.add([gyro = Ref<GyroAndAcc>(c.gyro), arUi = c.arUi] {
        if (gyro) gyro->GoToVRMode(false);
        if (arUi) arUi->setActive(true);
    });
}

} // namespace varnelar::scenes::ar_parts
