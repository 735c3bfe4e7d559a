// The 360° viewer, inactive until its button enters it: the device-turned camera (one, or two
// eye cameras for a headset), the drag camera, the panorama sphere and its stations, the found
// product's "_vr" content around the camera, the viewer's own UI (mode buttons, hints, back) and
// the station picker.
#include "scenes/ar/ArParts.h"

#include "app/ar/ARCamObject.h"
#include "app/ar/GetSceneLoader.h"
#include "app/ar/LoadBundle.h"
#include "app/foundation/Preferences.h"
#include "app/ui/PanelDescUI.h"
#include "app/viewer/CameraControl.h"
#include "app/viewer/CreateAndAddObject.h"
#include "app/viewer/FeatureCamera.h"
#include "app/viewer/GyroAndAcc.h"
#include "app/viewer/SetCameraVR.h"
#include "engine/assets/Mesh.h"
#include "engine/assets/Sprite.h"
#include "engine/core/Runtime.h"
#include "engine/render/Camera.h"
#include "engine/render/MeshView.h"
#include "engine/storage/Preferences.h"
#include "scenes/Panorama.h"

#include <memory>

namespace varnelar::scenes::ar_parts {

using engine::Ref;
using engine::SceneObject;
namespace colour = look::palette;
namespace at = layout::viewer;

namespace {

// One button per station with its picture; a pick is stored for the next entry and shown now.
void buildStationPicker(SceneObject& ui, GetNameStation& stations, StationPanoramas& panoramas) {
    namespace pick = layout::stationPicker;
    // The button first, so that the open picker lies over it.
    auto& open = look::button(ui, "StationsButton", "Stations", at::stations.anchor,
                              at::stations.offset, at::stations.size, Glass);
    auto& screen = look::fill(ui, "StationPicker", engine::vec4(0), false);
    open.onClick.add([screen = Ref<SceneObject>(&screen.sceneObject())] {
        if (screen) screen->setActive(true);
    });
    look::panel(screen, colour::deepSea);
    look::label(place(screen.sceneObject(), "Title", pick::title), "Choose a station", 64,
                colour::foam);
    auto& chooser = screen.sceneObject().add<InstantMyStationName>();
    for (std::size_t i = 0; i < panoramas.looks.size(); ++i) {
        const look::StationLook& station = panoramas.looks[i];
        auto& button =
            look::button(screen.sceneObject(), station.name, "", layout::Centre,
                         {0, pick::firstY - pick::step * float(i)}, pick::button, colour::sea);
        auto& picture = look::fill(button.sceneObject(), "Picture",
                                   engine::vec4(pick::pictureInset, pick::captionHeight,
                                                pick::pictureInset, pick::pictureInset));
        auto& image = look::panel(picture, {1, 1, 1, 1});
        image.setSprite(engine::Sprite::create(look::placeholderPanorama(station)));
        image.setHitTarget(false);
        panoramas.pictures.push_back(&image);
        auto& caption =
            look::place(button.sceneObject(), "Name", layout::Bottom, {0, pick::captionHeight / 2},
                        {pick::button.x, pick::captionHeight});
        look::label(caption, station.name, 48, colour::foam).setHitTarget(false);
        button.onClick.add([chooser = Ref<InstantMyStationName>(&chooser),
                            stations = Ref<GetNameStation>(&stations),
                            screen = Ref<SceneObject>(&screen.sceneObject()), name = station.name] {
            if (chooser) chooser->MyStation(name);
            if (stations) stations->ChangeMyStation(name);
            if (screen) screen->setActive(false);
        });
    }
    closeButton(screen.sceneObject(), pick::closeY)
        .onClick.add([screen = Ref<SceneObject>(&screen.sceneObject())] {
            if (screen) screen->setActive(false);
        });
}

} // namespace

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
    auto& stations = rig.add<GetNameStation>();
    stations.sphere = &pivot;
    // The pictures are made or read on workers at the first entry; until then each station shows
    // its water's gradient. On the AR screen's object, so that leaving does not cut the work off.
    auto& panoramas = c.ar->sceneObject().add<StationPanoramas>();
    panoramas.looks = look::sampleStations();
    for (std::size_t i = 0; i < panoramas.looks.size(); ++i) {
        auto material = engine::Material::create(panoramas.looks[i].name);
        material->setMainTexture(look::placeholderPanorama(panoramas.looks[i]));
        stations.materials.push_back(material);
        stations.stationSphereRotation.push_back({0, 90.0f * float(i), 0});
    }
    panoramas.materials = stations.materials;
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
    // The description panel is the AR screen's; while the viewer is open it lies over the
    // viewer's UI, so that a tapped creature of the "_vr" content shows its text too.
    auto descriptionPlace = std::make_shared<int>(-1); // among the AR screen's UI, to go back to
    auto lendDescription = [](SceneObject* to, int at) {
        auto* desc = PanelDescUI::panelDescUI.get();
        if (!desc || !desc->PanelUI || !to) return;
        desc->PanelUI->setActive(false);
        desc->PanelUI->transform().setParent(&to->transform(), false);
        if (at >= 0) desc->PanelUI->transform().setSiblingIndex(at);
    };
    back.onClick.add(
        [gyro = Ref<GyroAndAcc>(c.gyro), arUi = c.arUi, lendDescription, descriptionPlace] {
            if (gyro) gyro->GoToVRMode(false);
            if (arUi) arUi->setActive(true);
            lendDescription(arUi.get(), *descriptionPlace);
        });

    // The themed pictures while the product's "_vr" bundle loads.
    auto& blue = place(ui, "IsLoaderBlue", at::loader, false);
    round(look::panel(blue, colour::sea)).setHitTarget(false);
    look::label(blue, "Bringing your ocean in…", 44, colour::foam);
    auto& black = place(ui, "IsLoaderBlack", at::loader, false);
    round(look::panel(black, {0.02f, 0.02f, 0.04f, 0.9f})).setHitTarget(false);
    look::label(black, "Bringing your deck in…", 44, colour::foam);
    // One bundle load at a time, on the AR screen's object, so that a load still running when
    // the viewer closes ends and frees the slot for the next entry.
    c.ar->sceneObject().add<LoadBundle>();

    buildStationPicker(ui, stations, panoramas);

    // Entering: the rig in place of the AR screen, in gyro mode, with the chosen station (the
    // sphere is made anew at every entry) and a fresh content view that loads the product's
    // "_vr" content; leaving destroys the sphere and the content view (GoToVRMode(false)).
    c.enterViewer = [gyro = Ref<GyroAndAcc>(c.gyro), arUi = c.arUi, rig = Ref<SceneObject>(&rig),
                     viewerUi = Ref<SceneObject>(&ui), lendDescription, descriptionPlace,
                     stations = Ref<GetNameStation>(&stations),
                     panoramas = Ref<StationPanoramas>(&panoramas), ar = Ref<ARCamObject>(c.ar),
                     blue = Ref<SceneObject>(&blue.sceneObject()),
                     black = Ref<SceneObject>(&black.sceneObject())] {
        if (!gyro || !rig) return;
        rig->setActive(true);
        if (arUi) arUi->setActive(false);
        gyro->GoToVRMode(true);
        if (auto* desc = PanelDescUI::panelDescUI.get(); desc && desc->PanelUI)
            if (desc->PanelUI->parent() == arUi.get())
                *descriptionPlace = desc->PanelUI->transform().siblingIndex();
        lendDescription(viewerUi.get(), -1);
        if (panoramas) panoramas->begin();
        const std::string station = engine::Preferences::getString(PrefKeys::NameStation);
        if (stations && !station.empty()) stations->ChangeMyStation(station);
        if (!ar) return;
        if (ar->ContentView) engine::destroy(*ar->ContentView);
        auto& view = SceneObject::create("ContentView", rig->transform());
        auto& loader = view.add<GetSceneLoader>();
        loader.IsLoaderBlue = blue.get();
        loader.IsLoaderBlack = black.get();
        ar->ContentView = &view;
        loader.downloadAssets();
    };
}

} // namespace varnelar::scenes::ar_parts
