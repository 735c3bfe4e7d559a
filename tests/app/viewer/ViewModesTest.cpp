// View modes, the headset layout, viewpoints, and following the device's rotation.
#include "app/ar/ARCamObject.h"
#include "app/ui/UIManager.h"
#include "app/viewer/CameraControl.h"
#include "app/viewer/CreateAndAddObject.h"
#include "app/viewer/FeatureCamera.h"
#include "app/viewer/GyroAndAcc.h"
#include "app/viewer/SetCameraVR.h"
#include "engine/assets/Texture.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/platform/ApplicationOverride.h"
#include "engine/render/Camera.h"
#include "engine/render/Screen.h"
#include "engine/sensors/ScriptedRotation.h"

#include <gtest/gtest.h>

using namespace varnelar;
using engine::SceneObject;
using engine::vec3;
namespace math = engine::math;

namespace {

// Compares by the angle between the two rotations rather than by Euler components, so different
// triples that describe the same orientation still match. It reads the local rotation, so turning
// a parent does not affect the result.
void expectAngles(const engine::Ref<SceneObject>& o, vec3 expected, const char* what = "") {
    EXPECT_NEAR(math::angle(o->transform().localRotation(), math::euler(expected)), 0, 0.01f)
        << what;
}

// Fixture that builds a small viewer: Gvr with its gyro controller under Rig/Holder, the panorama
// camera under Rig/PanoParent, and the mode switch on Rig/Modes. The runtime is declared first, so
// it exists before any scene object is created and is destroyed after the other members.
struct Viewer : ::testing::Test {
    engine::Runtime rt{std::make_unique<engine::ManualClock>()};
    engine::ApplicationOverride as;
    FeatureCamera* modes = nullptr;
    GyroAndAcc* gyro = nullptr;
    SceneObject *rig = nullptr, *pano = nullptr, *gvr = nullptr;
    // Keeps a shared reference to every sprite made here, so none can be freed while a test still
    // compares against it.
    std::vector<std::shared_ptr<engine::Sprite>> sprites;

    static SceneObject& child(SceneObject& parent, const char* name) {
        return SceneObject::create(name, parent.transform());
    }
    // Makes a new sprite on each call, so the two states of a button can be told apart by
    // highlighted().
    std::shared_ptr<engine::Sprite> sprite() {
        sprites.push_back(engine::Sprite::create(std::make_shared<engine::Texture>(2, 2)));
        return sprites.back();
    }

    Viewer() {
        // Android is the default for every test. Those that need another platform override it
        // before the step or mode change that depends on it.
        as.platform(engine::Platform::Android);
        rig = &SceneObject::create("Rig");
        auto& holder = child(*rig, "Holder");
        gvr = &child(holder, "Gvr");
        gyro = &gvr->add<GyroAndAcc>();
        auto& panoParent = child(*rig, "PanoParent");
        pano = &child(panoParent, "PanoCamera");
        pano->add<engine::Camera>();
        auto& control = pano->add<CameraControl>();
        auto& modesObject = child(*rig, "Modes");
        modes = &modesObject.add<FeatureCamera>();
        modes->_CameraControl = &control;
        modes->_Camera = pano;
        modes->_Gvr = gvr;
        // Each UI field gets its own object. They share the name "ui", so only the fields tell
        // them apart.
        for (auto* field : {&modes->GyroBtn, &modes->PanoBtn, &modes->VRBtn, &modes->GyroUI,
                            &modes->PanoUI, &modes->PanelUI})
            *field = &child(modesObject, "ui");
        // VR Mode has two buttons, and both must light up together. The order here fixes the digit
        // order of highlighted().
        for (const char* name : {"Panoramic", "Gyro Mode", "VR Mode", "VR Mode"}) {
            auto& image = child(modesObject, name).add<engine::Image>();
            modes->_TextureClass.push_back({name, {{sprite()}, {sprite()}}, &image});
        }
    }
    // Gives one digit per button, 1 when its image shows the second sprite of its entry. "0011"
    // therefore means that both VR buttons are lit and the other two are not.
    std::string highlighted() const {
        std::string s;
        for (auto& b : modes->_TextureClass)
            s += b.image->sprite() == b.spriteUi[1].sprite ? "1" : "0";
        return s;
    }
    // Gives one digit per UI object in the order of this list, which differs from the order in the
    // constructor. "101110" means all are on except GyroBtn and PanoUI.
    std::string panels() const {
        std::string s;
        for (auto* f : {&modes->PanelUI, &modes->GyroBtn, &modes->VRBtn, &modes->PanoBtn,
                        &modes->GyroUI, &modes->PanoUI})
            s += (*f)->activeFlag() ? "1" : "0";
        return s;
    }
};

} // namespace

TEST_F(Viewer, EachModeSetsControllersCamerasPanelsAndButtons) {
    const struct {
        const char* mode;
        std::string highlighted, panels; // PanelUI GyroBtn VRBtn PanoBtn GyroUI PanoUI
        bool panoramic, vr;
        const char* log;
    } cases[] = {
        {"Panoramic", "1000", "110001", true, false, "Panoramic"},
        {"Gyro Mode", "0100", "101110", false, false, nullptr},
        {"VR Mode", "0011", "001100", false, true, "VR Mode"},
    };
    for (const auto& c : cases) {
        // The second pass selects the mode that is already active, which must give the same state
        // and the same log rather than toggle anything.
        for (int twice = 0; twice < 2; ++twice) {
            // Starts from a tilted object, since the check for zero angles would pass without any
            // reset if it began at zero.
            modes->sceneObject().transform().setLocalEuler({10, 20, 30});
            // A new capture on each pass, so the list holds only what this one mode change logs.
            engine::LogCapture log;
            modes->ChangeViewOptions(c.mode);
            EXPECT_EQ(highlighted(), c.highlighted) << c.mode;
            EXPECT_EQ(panels(), c.panels) << c.mode;
            EXPECT_EQ(modes->ActiveGVR, c.vr) << c.mode;
            // The two view paths exclude each other: the gyro controller and Gvr are on exactly
            // when the panorama camera and its control are off.
            EXPECT_EQ(gyro->enabled(), !c.panoramic) << c.mode;
            EXPECT_EQ(pano->get<engine::Camera>()->enabled(), c.panoramic) << c.mode;
            EXPECT_EQ(pano->get<CameraControl>()->enabled(), c.panoramic) << c.mode;
            EXPECT_EQ(gvr->activeFlag(), !c.panoramic) << c.mode;
            expectAngles(engine::Ref<SceneObject>(&modes->sceneObject()), {0, 0, 0}, "rig reset");
            // The whole list is compared, so a null log in the table demands silence: Gyro Mode
            // must log nothing.
            EXPECT_EQ(log.texts(),
                      c.log ? std::vector<std::string>{c.log} : std::vector<std::string>{});
        }
    }
}

TEST_F(Viewer, UnknownModeNamesChangeNothing) {
    modes->ChangeViewOptions("Gyro Mode");
    // Ten digits, the four buttons followed by the six UI objects; after Gyro Mode this is
    // "0100101110".
    const std::string before = highlighted() + panels();
    modes->ChangeViewOptions("gyro mode");
    EXPECT_EQ(highlighted() + panels(), before);
}

TEST_F(Viewer, SleepTimeoutAndTheReorientedParent) {
    auto& parentThis = SceneObject::create("ParentThis");
    // Without ParentThis the gyro modes leave the sleep timeout alone.
    engine::Screen::setSleepTimeout(engine::SleepTimeout::SystemSetting);
    modes->ChangeViewOptions("VR Mode");
    EXPECT_EQ(engine::Screen::sleepTimeout(), engine::SleepTimeout::SystemSetting);

    modes->ParentThis = &parentThis;
    // The same mode again, now with ParentThis set, so the changed timeout can only come from that
    // field.
    modes->ChangeViewOptions("VR Mode");
    EXPECT_EQ(engine::Screen::sleepTimeout(), engine::SleepTimeout::NeverSleep);
    expectAngles(modes->ParentThis, {0, 0, 0}, "not iOS");

    // A distinctive rotation, so any write to the parent by Panoramic would show.
    parentThis.transform().setLocalEuler({5, 6, 7});
    modes->ChangeViewOptions("Panoramic");
    EXPECT_EQ(engine::Screen::sleepTimeout(), engine::SleepTimeout::SystemSetting);
    expectAngles(modes->ParentThis, {5, 6, 7}, "panoramic leaves it");

    as.platform(engine::Platform::IOS);
    modes->ChangeViewOptions("Gyro Mode");
    // The result is exactly this rotation although the parent stood at 5, 6, 7, so iOS replaces
    // the old value instead of turning on from it.
    expectAngles(modes->ParentThis, {90, 180, 0}, "iOS");
}

TEST_F(Viewer, HeadsetLayoutAndViewpoints) {
    auto& layout = SceneObject::create("Layout").add<SetCameraVR>();
    layout.CameraVR = &SceneObject::create("Single");
    layout.CameraGroup = &SceneObject::create("Eyes");
    // Portrait size to begin with; the switch to landscape swaps the sides, which is why the width
    // is later 1280.
    engine::Screen::setResolution(720, 1280);
    rt.step(); // portrait on the first frame
    EXPECT_TRUE(layout.CameraVR->activeFlag());
    EXPECT_FALSE(layout.CameraGroup->activeFlag());
    layout.ActiveCameraVR(true);
    EXPECT_EQ(engine::Screen::orientation(), engine::ScreenOrientation::LandscapeLeft);
    EXPECT_EQ(engine::Screen::width(), 1280);
    EXPECT_EQ(engine::Screen::sleepTimeout(), engine::SleepTimeout::NeverSleep);
    EXPECT_FALSE(layout.CameraVR->activeFlag());
    EXPECT_TRUE(layout.CameraGroup->activeFlag());
    // The viewer left in the headset layout: the screen is the AR screen's again.
    layout.sceneObject().setActive(false);
    // Deactivating the layout has to undo all that ActiveCameraVR(true) did: orientation, sleep
    // timeout and the choice of camera.
    EXPECT_EQ(engine::Screen::orientation(), engine::ScreenOrientation::Portrait);
    EXPECT_EQ(engine::Screen::sleepTimeout(), engine::SleepTimeout::SystemSetting);
    EXPECT_TRUE(layout.CameraVR->activeFlag());
    EXPECT_FALSE(layout.CameraGroup->activeFlag());

    auto& camera = SceneObject::create("Camera");
    auto& mover = camera.add<CameraMovement>();
    auto& place = SceneObject::create("Place");
    place.transform().setPosition({3, 0, 1});
    // The button sits two levels below Place. GotoPosView is given the button but must attach the
    // camera to Place, its grandparent.
    auto& hotspot = child(child(place, "Spot"), "Button");
    auto& other = SceneObject::create("Other");
    // Starts hidden, so the later check proves that the move turned it on.
    other.setActive(false);
    mover.posButton = {&hotspot, &other};
    // Turned away beforehand, so that the zero local rotation after the move shows a reset.
    camera.transform().setLocalEuler({0, 45, 0});
    rt.step();
    ASSERT_EQ(CameraMovement::instance.get(), &mover);
    mover.GotoPosView(hotspot);
    EXPECT_TRUE(other.activeFlag()) << "every hotspot shown";
    EXPECT_EQ(camera.parent(), &place);
    EXPECT_EQ(camera.transform().position(), vec3(3, 0, 1));
    expectAngles(engine::Ref<SceneObject>(&camera), {0, 0, 0});
}

TEST_F(Viewer, AndroidFollowsTheFusedRotationAtOnce) {
    auto& source = engine::DeviceRotation::use<engine::ScriptedRotation>();
    source.set(math::euler(10, 70, 0));
    rt.step();
    // One frame is enough to reach the full rotation; unlike on iOS, no offset is left to decay.
    EXPECT_NEAR(math::angle(gvr->transform().rotation(), math::euler(10, 70, 0)), 0, 0.01f);
    // The source is set through a static call and not owned by the fixture, so it is cleared here
    // to keep it from reaching the next test.
    engine::DeviceRotation::setSource(nullptr);
}

TEST_F(Viewer, ADesktopTurnsWithItsLookControlsInGyroAndHeadsetModesAndHoldsStillWithout) {
    as.platform(engine::Platform::Other);
    engine::DeviceRotation::setSource(nullptr);
    // A non-zero start, so that a controller falling back to zero without a source would be
    // noticed.
    gvr->transform().setRotation(math::euler(0, 30, 0));
    rt.step();
    EXPECT_NEAR(math::angle(gvr->transform().rotation(), math::euler(0, 30, 0)), 0, 0.01f)
        << "no source: the camera stays where it is";

    auto& keys = engine::DeviceRotation::use<engine::ScriptedRotation>(false);
    // A second controller under Rig that no field of the mode switch refers to. The checks below
    // require mode changes to reach it as well as the one on Gvr.
    auto& other = SceneObject::create("Desktop", rig->transform()).add<GyroAndAcc>();
    keys.set(math::euler(-20, 120, 0));
    for (const char* mode : {"Gyro Mode", "VR Mode"}) {
        modes->ChangeViewOptions(mode);
        rt.step();
        EXPECT_NEAR(math::angle(other.transform().rotation(), math::euler(-20, 120, 0)), 0, 0.01f)
            << mode;
    }
    modes->ChangeViewOptions("Panoramic"); // the gyro controller is off: the view stays
    // Far from the previous angles, so a controller that still followed the source would fail the
    // check.
    keys.set(math::euler(0, -45, 0));
    rt.step();
    EXPECT_NEAR(math::angle(other.transform().rotation(), math::euler(-20, 120, 0)), 0, 0.01f);
    engine::DeviceRotation::setSource(nullptr);
}

TEST_F(Viewer, IosContainerHoldsTheCorrectedAttitudeAndTheCameraEasesIn) {
    // Must come before the first step, because the container is expected once that frame has run.
    as.platform(engine::Platform::IOS);
    auto& source = engine::DeviceRotation::use<engine::ScriptedRotation>();
    const auto turned = math::euler(0, 90, 0);
    source.set(turned);
    rt.step();
    ASSERT_TRUE(gyro->cameraContainer);
    EXPECT_EQ(gyro->cameraContainer->name(), "Camera Container");
    // Gvr has been moved from Holder to the container, so the container's rotation now carries it
    // along.
    EXPECT_EQ(gvr->parent(), gyro->cameraContainer.get());
    EXPECT_NEAR(math::angle(gyro->cameraContainer->transform().rotation(), turned), 0, 0.01f);
    // The camera follows the container at once; only its own offset decays, by 1% a frame.
    const float offset = math::angle(gvr->transform().localRotation(), math::Identity);
    rt.step();
    EXPECT_NEAR(math::angle(gvr->transform().localRotation(), math::Identity), offset * 0.99f,
                0.05f);

    // The same kind of source built with false, on which a new controller must report no gyro and
    // leave gyroBools false.
    engine::DeviceRotation::use<engine::ScriptedRotation>(false);
    auto& other = SceneObject::create("Other").add<GyroAndAcc>();
    engine::LogCapture log;
    rt.step();
    EXPECT_FALSE(other.gyroBools);
    // Exactly one message: the fixture's controller runs in this frame too but must add nothing.
    EXPECT_EQ(log.texts(), std::vector<std::string>{"ga support"});
    engine::DeviceRotation::setSource(nullptr);
}

TEST_F(Viewer, EnteringAndLeavingTheViewer) {
    auto& ar = SceneObject::create("AR").add<ARCamObject>();
    ar._Camera = &SceneObject::create("ARCamera");
    auto& ui = SceneObject::create("UI").add<UIManager>();
    // Set beforehand so that leaving the viewer has something to clear.
    ui.VRActive = true;
    auto& owner = child(child(*rig, "SphereParent"), "SphereOwner");
    // Inactive while the component is added, so that it does not start up before its template is
    // assigned; activating the owner afterwards creates the sphere.
    owner.setActive(false);
    auto& spheres = owner.add<CreateAndAddObject>();
    auto& tmpl = SceneObject::create("SphereTemplate");
    tmpl.setActive(false);
    spheres.dummy = &tmpl;
    owner.setActive(true);
    ASSERT_TRUE(spheres.SphrereObj());
    // This handle tests false once its object is destroyed, so it can tell a destroyed sphere from
    // a merely forgotten one.
    const engine::Ref<SceneObject> sphere = spheres._SphrereObj;

    gyro->GoToVRMode(true);
    EXPECT_EQ(panels(), "101110") << "gyro mode";
    EXPECT_FALSE(ar._Camera->activeFlag());

    gyro->GoToVRMode(false);
    // The results are read after a full frame, so that work put off until then has been done.
    rt.step();
    EXPECT_FALSE(ui.VRActive);
    EXPECT_TRUE(ar._Camera->activeFlag());
    EXPECT_FALSE(rig->activeFlag());
    EXPECT_FALSE(spheres.SphrereObj());
    EXPECT_FALSE(sphere) << "no panorama sphere left behind";
    EXPECT_FALSE(tmpl.activeFlag()) << "the template stays as it was";
}
