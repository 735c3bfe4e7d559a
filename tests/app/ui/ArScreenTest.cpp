// The AR screen's overlays, the AR camera object and the loading pictures, on a small scene.
#include "app/ar/ARCamObject.h"
#include "app/ar/LoaderTheme.h"
#include "app/ar/VirtualDataManager.h"
#include "app/ui/PanelDescUI.h"
#include "app/ui/SetUIManager.h"
#include "app/ui/UIManager.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/render/Camera.h"

#include <gtest/gtest.h>

using namespace varnelar;
using engine::SceneObject;

namespace {

// Builds one scene with the AR camera object and the screen's panels, then lets each test call the
// UI methods directly and read the active flags. Most tests step no frame, so what they assert
// must be done inside the call itself, not by a later routine. The raw pointers refer to objects
// of the loaded scene and hold only while that scene lives.
struct ArScreen : ::testing::Test {
    engine::Runtime rt{std::make_unique<engine::ManualClock>()};
    UIManager* ui = nullptr;
    SetUIManager* set = nullptr;
    ARCamObject* cam = nullptr;
    engine::Camera* camera = nullptr;

    // Makes a child that is inactive unless asked otherwise, so a panel found on later was
    // switched on by the call under test.
    SceneObject& panel(SceneObject& parent, const char* name, bool active = false) {
        auto& o = SceneObject::create(name, parent.transform());
        o.setActive(active);
        return o;
    }

    ArScreen() {
        // The builder captures this and fills the fixture's pointers; it runs inside loadSceneNow
        // below, so they are set before a test body starts.
        rt.scenes().registerScene("AR", 0, [this](engine::Scene& s) {
            auto& root = s.createObject("Screen");
            auto& arCam = s.createObject("ARCamera");
            // The component is kept apart from its object because the tests tell two ways of
            // switching off apart: enabled() on the component and activeFlag() on the object.
            camera = &arCam.add<engine::Camera>();
            cam = &root.add<ARCamObject>();
            cam->_Camera = &arCam;
            set = &root.add<SetUIManager>();
            set->PanelHelp = &panel(root, "PanelHelp");
            set->PanelSetting = &panel(root, "PanelSetting");
            set->PanelRecord = &panel(root, "PanelRecord");
            ui = &root.add<UIManager>();
            ui->CameraAR = &arCam;
            ui->GamePointer = &panel(root, "GamePointer");
            ui->BlankScreen = &panel(root, "BlankScreen", true);
            auto& features = panel(root, "SP_Features");
            ui->SP_Features = &features;
            ui->OceanZone = &panel(features, "OceanZone");
            ui->MarineLib = &panel(features, "MarineLib");
            ui->VRMode = &panel(features, "VRMode");
            ui->Panel_MarineZone = &panel(root, "Panel_MarineZone");
            ui->Panel_OceanZone = &panel(root, "Panel_OceanZone");
            ui->IsMarkerObject = &panel(root, "IsMarkerObject");
        });
        rt.scenes().loadSceneNow(0);
    }

    static bool on(const engine::Ref<SceneObject>& o) { return o->activeFlag(); }
    // Compares the three flags in one go, in the order ocean, library, VR. A false result doesn't
    // say which one differs.
    bool featureButtons(bool ocean, bool lib, bool vr) const {
        return on(ui->OceanZone) == ocean && on(ui->MarineLib) == lib && on(ui->VRMode) == vr;
    }
};

} // namespace

TEST_F(ArScreen, FeatureButtonsFollowTheProductAndLogIt) {
    // Ocean stays on in every row, while the other two need the full product. That row comes first
    // on purpose: the sample and the empty marker must then switch MarineLib and VRMode off again,
    // not merely leave them off.
    const struct {
        const char* marker;
        bool all;
    } cases[] = {{"varnelar_tidegrid", true}, {"varnelar_sampletidegrid", false}, {"", false}};
    for (const auto& c : cases) {
        // A new capture for each row keeps the exact comparison below to one line of text; the
        // empty marker still logs "Akses " with its trailing space.
        engine::LogCapture log;
        ui->AksesFeature(c.marker);
        EXPECT_TRUE(featureButtons(true, c.all, c.all)) << c.marker;
        EXPECT_EQ(log.texts(), std::vector<std::string>{std::string("Akses ") + c.marker});
    }
}

TEST_F(ArScreen, HelpWithTheFullProductInViewShowsTheFeaturePanelAgainAtOnce) {
    ui->currentScannedMarker = "varnelar_tidegrid";
    // The feature panel and the ocean panel both start on, so the checks below show that help
    // closes the second and ends with the first still on.
    ui->SP_Features->setActive(true);
    ui->Panel_OceanZone->setActive(true);
    ui->ActivatedHelp();
    EXPECT_TRUE(on(set->PanelHelp));
    EXPECT_FALSE(on(set->PanelSetting));
    EXPECT_FALSE(on(ui->Panel_OceanZone));
    EXPECT_TRUE(on(ui->SP_Features));
    EXPECT_TRUE(featureButtons(true, true, true));
    EXPECT_FALSE(cam->camera()->activeFlag()) << "settings and help switch the AR camera off";
}

TEST_F(ArScreen, CloseAllAfterALostMarkerLeavesTheFeaturePanelHidden) {
    // With no marker name, CloseAll keeps SP_Features hidden yet still brings back the pointer,
    // the marker object and the camera.
    ui->currentScannedMarker.clear();
    // Opening the settings switches the camera object off, which gives CloseAll something to
    // restore.
    ui->ActivatedSetting();
    EXPECT_TRUE(on(set->PanelSetting));
    set->CloseAll();
    EXPECT_FALSE(on(set->PanelSetting));
    EXPECT_FALSE(on(ui->SP_Features));
    EXPECT_TRUE(on(ui->GamePointer));
    EXPECT_TRUE(on(ui->IsMarkerObject));
    EXPECT_TRUE(cam->camera()->activeFlag());
    EXPECT_TRUE(camera->isLive()) << "refreshed: its camera component is on again";
}

TEST_F(ArScreen, AssetMarkerFalseHidesPointerAndMarkerObjectButLeavesTheCamera) {
    // The camera object starts off, so the two calls can be told apart: AssetMarker(false) must
    // not touch it and AssetMarker(true) must switch it on.
    cam->SetARCamera(false);
    ui->GamePointer->setActive(true);
    ui->IsMarkerObject->setActive(true);
    ui->AssetMarker(false);
    EXPECT_FALSE(on(ui->GamePointer));
    EXPECT_FALSE(on(ui->IsMarkerObject));
    EXPECT_FALSE(cam->camera()->activeFlag());
    ui->AssetMarker(true);
    EXPECT_TRUE(on(ui->GamePointer));
    EXPECT_TRUE(cam->camera()->activeFlag());
}

TEST_F(ArScreen, BrowserPanelsSwitchOnlyTheCameraComponentOff) {
    // Unlike settings and help, which deactivate the camera's object, the browser panels disable
    // the component and leave the object active.
    ui->ActivatedZoneMarine();
    EXPECT_TRUE(on(ui->Panel_OceanZone));
    EXPECT_FALSE(camera->enabled());
    EXPECT_TRUE(cam->camera()->activeFlag());
    // Enabled again by hand, so the last check proves that the second call disables it too.
    camera->setEnabled(true);
    // Mind the pairing: this call opens Panel_MarineZone, while ActivatedZoneMarine above opens
    // Panel_OceanZone.
    ui->ActivatedLibMarine();
    EXPECT_TRUE(on(ui->Panel_MarineZone));
    EXPECT_FALSE(camera->enabled());
}

TEST_F(ArScreen, RecordPanelShortcuts) {
    // The record panel is opened first, so that ActiveCamera(false) below has something to hide.
    ui->ActivatedCamera(true);
    EXPECT_TRUE(on(set->PanelRecord));
    auto& shortcuts = ui->sceneObject().add<UIControll>();
    shortcuts.ActiveCamera(false);
    EXPECT_FALSE(on(set->PanelRecord));
    shortcuts.ActivePopup();
    EXPECT_TRUE(on(set->PanelSetting));
}

TEST_F(ArScreen, RefreshCameraOnAnInactiveCameraObjectLeavesItInactive) {
    cam->SetARCamera(false);
    // A refresh ends with the component enabled, but it must not bring back an object that was
    // switched off on purpose.
    cam->RefreshCamera();
    EXPECT_FALSE(cam->camera()->activeFlag());
    EXPECT_TRUE(camera->enabled());
}

TEST_F(ArScreen, LoaderThemeShowsTheLastFoundMarkersPictureOrTheDefault) {
    auto& holder = SceneObject::create("Loader");
    // The picture is chosen when the holder becomes active, so the holder stays off until the list
    // is filled.
    holder.setActive(false);
    auto& theme = holder.add<LoaderTheme>();
    std::vector<SceneObject*> pictures;
    for (const char* name : {"a", "b", "c", "d"}) {
        pictures.push_back(&panel(holder, name, true));
        theme.MythemeLoader.push_back({name, pictures.back()});
    }
    // Joins the names of all active pictures, so one left on by mistake shows up as a longer
    // string such as "bc".
    auto shown = [&] {
        std::string s;
        for (auto* p : pictures)
            if (p->activeFlag()) s += p->name();
        return s;
    };
    // An empty content name falls back to "c", the third entry. A name missing from the list does
    // not: it hides all four pictures.
    const struct {
        const char* contentName;
        const char* expected;
    } cases[] = {{"", "c"}, {"b", "b"}, {"unknown", ""}};
    for (const auto& c : cases) {
        cam->ContentName = c.contentName;
        holder.setActive(true);
        EXPECT_EQ(shown(), c.expected) << "content " << c.contentName;
        // Switched off again so that the next row's activation is a real change and makes a new
        // choice.
        holder.setActive(false);
    }
}

TEST_F(ArScreen, DescriptionPanelTextAndButtons) {
    auto& panelObject = SceneObject::create("Desc");
    auto& desc = panelObject.add<PanelDescUI>();
    desc.PanelUI = &panel(panelObject, "PanelUI");
    desc.textDes = &SceneObject::create("Text", panelObject.transform()).add<engine::Text>();
    // "Info" appears twice to show that ActiveButton switches on every button of that name, not
    // just the first match.
    for (const char* name : {"Info", "Buy", "Info"})
        desc.PanelButton.push_back(&panel(panelObject, name, true));
    rt.step(); // published before its first frame
    ASSERT_EQ(PanelDescUI::panelDescUI.get(), &desc);

    auto& fish = SceneObject::create("Fish");
    fish.add<ActiveDescButton>().valueDesc = "A reef fish";
    // The fish holds no pointer to the panel; the tap reaches it through the static panelDescUI,
    // which is why the step and the assertion above come first.
    fish.get<ActiveDescButton>()->onTap();
    EXPECT_TRUE(desc.PanelUI->activeFlag());
    EXPECT_EQ(desc.textDes->text(), "A reef fish");

    desc.ActiveButton("Info");
    EXPECT_EQ(
        (std::vector<bool>{desc.PanelButton[0]->activeFlag(), desc.PanelButton[1]->activeFlag(),
                           desc.PanelButton[2]->activeFlag()}),
        (std::vector<bool>{true, false, true}));
    desc.ActiveButton("nothing");
    for (auto& b : desc.PanelButton)
        EXPECT_FALSE(b->activeFlag());
}

TEST_F(ArScreen, DelayedPanelsAndTheLoadingPanel) {
    auto& o = SceneObject::create("Delayed");
    auto& later = o.add<PanelActivated>();
    later.MyPanel = &panel(o, "Later");
    // A delay in seconds. The second PanelActivated below leaves times at its default, which acts
    // as zero.
    later.times = 0.5f;
    auto& now = o.add<PanelActivated>();
    now.MyPanel = &panel(o, "Now");
    auto& data = o.add<VirtualDataManager>();
    data.LoadingPanel = &panel(o, "Loading", true);

    rt.step(); // first frame: the routines start
    EXPECT_FALSE(now.MyPanel->activeFlag());
    EXPECT_TRUE(data.LoadingPanel->activeFlag());
    rt.step();
    EXPECT_TRUE(now.MyPanel->activeFlag()) << "a zero delay shows it on the next frame";
    EXPECT_FALSE(data.LoadingPanel->activeFlag()) << "hidden the frame after the first";
    EXPECT_FALSE(later.MyPanel->activeFlag());
    // Two frames have passed; 30 more make 32, just over the 0.5 s delay at the manual clock's
    // default of 1/60 s a frame.
    rt.step(30);
    EXPECT_TRUE(later.MyPanel->activeFlag());
}
