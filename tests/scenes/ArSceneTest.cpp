// The AR scene as a person uses it: after its content is ready, every button does what it says,
// through real clicks on the drawn screen; the viewer is entered and left.
#include "scenes/ArScene.h"
#include "app/ar/ARCamObject.h"
#include "app/ui/ScrollValue_OceanZone.h"
#include "app/ui/SetUIManager.h"
#include "app/ui/UIManager.h"
#include "app/viewer/FeatureCamera.h"
#include "app/viewer/GyroAndAcc.h"
#include "engine/render/Camera.h"
#include "scenes/SceneTestBed.h"

using namespace varnelar;

namespace {

// Brings the scene by hand to the state in which a user can start to press buttons, without
// content having to be loaded. Each test builds its own scene, so what one leaves open does not
// reach the next.
struct ArSceneUse : testing_support::SceneTestBed {
    ArSceneUse() : SceneTestBed(engine::Platform::Android) {
        rt->scenes().loadSceneNow(scenes::ArName);
        rt->step(2);
        // The state the content loading leaves: cover off, pointer on, record panel shown.
        auto& ui = *UIManager::instance;
        ui.BlankScreen->setActive(false);
        ui.AssetMarker(true);
        ARCamObject::instance->RefreshCamera();
        ui.ActivatedCamera(true);
        // Lets a frame pass with the new state before the first click of a test.
        rt->step();
    }
};

} // namespace

TEST_F(ArSceneUse, SettingsAndHelpOpenAndCloseWithTheScreenRestored) {
    EXPECT_TRUE(shown("ArUi/GamePointer"));
    EXPECT_TRUE(shown("ArUi/PanelRecord"));
    click("ArUi/ButtonSetting");
    EXPECT_TRUE(shown("ArUi/PanelSetting"));
    // The settings make the whole camera object inactive. The zone panel in the next test leaves
    // the object active and switches off just its Camera component, so the two are checked
    // differently.
    EXPECT_FALSE(ARCamObject::instance->camera()->activeFlag());
    click("ArUi/PanelSetting/Card/CloseButton");
    EXPECT_FALSE(shown("ArUi/PanelSetting"));
    EXPECT_TRUE(ARCamObject::instance->camera()->activeFlag());
    EXPECT_TRUE(shown("ArUi/GamePointer"));

    click("ArUi/ButtonHelp");
    EXPECT_TRUE(shown("ArUi/PanelHelp"));
    click("ArUi/PanelHelp/Card/CloseButton");
    EXPECT_FALSE(shown("ArUi/PanelHelp"));
}

TEST_F(ArSceneUse, FeatureButtonsOpenTheBrowsersAndTheViewer) {
    auto& ui = *UIManager::instance;
    // No tracker takes part: the marker's name is put in by hand and stays set through the test,
    // as it does while a page is in view.
    ui.currentScannedMarker = "varnelar_tidegrid";
    ui.AksesFeature(ui.currentScannedMarker);
    ui.SP_Features->setActive(true);
    rt->step();

    click("ArUi/SP_Features/OceanZone");
    EXPECT_TRUE(shown("ArUi/Panel_OceanZone"));
    // Despite its name this flag goes with the ocean zone panel: it is true while the panel is
    // open and false after it closes.
    EXPECT_TRUE(ui.MarineLibs);
    EXPECT_FALSE(ARCamObject::instance->camera()->get<engine::Camera>()->enabled());
    click("ArUi/Panel_OceanZone/CloseButton");
    EXPECT_FALSE(shown("ArUi/Panel_OceanZone"));
    EXPECT_FALSE(ui.MarineLibs);
    EXPECT_TRUE(shown("ArUi/SP_Features")) << "the marker is still in view";

    click("ArUi/SP_Features/MarineLib");
    EXPECT_TRUE(shown("ArUi/Panel_MarineZone/Library"));
    EXPECT_FALSE(shown("ArUi/PanelRecord")) << "the library hides the AR overlays";
    // Done closes the whole marine panel, not just the library inside it.
    click("ArUi/Panel_MarineZone/Library/NextButton");
    click("ArUi/Panel_MarineZone/Library/DoneButton");
    EXPECT_FALSE(shown("ArUi/Panel_MarineZone"));

    click("ArUi/SP_Features/VRMode");
    EXPECT_TRUE(shown("ViewerRig"));
    EXPECT_FALSE(ARCamObject::instance->camera()->activeFlag());
    EXPECT_TRUE(shown("ViewerRig/ViewerUi/GyroUI")) << "entered in gyro mode";
    // Asserted to exist here, so that its absence at the end proves that leaving the viewer
    // removed it, rather than that the path was wrong.
    ASSERT_TRUE(lookUp("ViewerRig/StationPivot/PanoramaSphere"));
    click("ViewerRig/ViewerUi/PanelUI/VR Mode Button");
    EXPECT_TRUE(FeatureCamera::current->ActiveGVR);
    EXPECT_TRUE(shown("ViewerRig/Holder/GvrCamera/EyeCameras"));
    click("ViewerRig/ViewerUi/PanelUI/Panoramic Button");
    EXPECT_TRUE(shown("ViewerRig/PanoParent/PanoCamera"));
    click("ViewerRig/ViewerUi/BackButton");
    EXPECT_FALSE(shown("ViewerRig"));
    EXPECT_TRUE(ARCamObject::instance->camera()->activeFlag());
    EXPECT_FALSE(lookUp("ViewerRig/StationPivot/PanoramaSphere")) << "the sphere is gone";
}

TEST_F(ArSceneUse, EveryZoneAndCreatureHasItsPictureAndTheZoneTitleFollowsTheScroll) {
    for (const char* row : {"Sunlight zone", "Twilight zone", "Midnight zone", "Abyss"}) {
        auto& picture =
            object(std::string("ArUi/Panel_OceanZone/Viewport/Content/") + row + "/Picture");
        // Checks that a sprite is set, not which one; the row's name in the message tells which
        // picture is missing.
        EXPECT_TRUE(picture.get<engine::Image>()->sprite()) << row;
    }
    for (const char* page : {"Reef fish", "Sea turtle"})
        EXPECT_TRUE(object(std::string("ArUi/Panel_MarineZone/Library/Window/") + page + "/Picture")
                        .get<engine::Image>()
                        ->sprite())
            << page;

    UIManager::instance->ActivatedZoneMarine();
    rt->step();
    auto* zones = object("ArUi/Panel_OceanZone").get<ScrollValue_OceanZone>();
    // The textures are compared, not the sprites, so the title may use a sprite of its own as long
    // as it shows the same picture.
    auto sunlight = object("ArUi/Panel_OceanZone/Viewport/Content/Sunlight zone/Picture")
                        .get<engine::Image>()
                        ->sprite()
                        ->texture();
    auto* bar = zones->scrollRect->verticalScrollbar();
    bar->setValue(1); // the top: the sunlight zone
    rt->step();
    EXPECT_EQ(zones->titleZone->sprite()->texture(), sunlight);
    // Well down the list, about 70% of the way. Just the change away from the sunlight picture is
    // checked, so the exact place where one zone gives way to the next is left open.
    bar->setValue(0.3f);
    rt->step();
    EXPECT_NE(zones->titleZone->sprite()->texture(), sunlight);
}
