// A touch on a 3D object of a scene reaches its tap hook through the physics ray; the UI in
// front of it takes the touch first.
#include "app/ui/PanelDescUI.h"
#include "engine/core/Runtime.h"
#include "engine/input/InputSystem.h"
#include "engine/input/ScriptedInput.h"
#include "engine/physics/Collider.h"
#include "engine/render/Camera.h"
#include "engine/render/Screen.h"
#include "engine/ui/PointerRouter.h"
#include "engine/ui/UiScene.h"
#include "scenes/Scenes.h"

#include <gtest/gtest.h>

using namespace varnelar;
using engine::SceneObject;

TEST(Taps, ATouchOnAColliderShowsItsDescriptionUnlessTheUiTakesIt) {
    engine::Runtime rt{std::make_unique<engine::ManualClock>()};
    engine::InputSystem input;
    auto& script = input.addSource<engine::ScriptedInput>();
    input.attach(rt);
    engine::Screen::setResolution(400, 800);
    scenes::registerAll(rt.scenes(), Deployment{});
    rt.scenes().registerScene("Taps", 9, [](engine::Scene& s) {
        auto& cam = s.createObject("Main Camera");
        cam.setTag(engine::Camera::MainCameraTag);
        cam.add<engine::Camera>();
        s.createObject("Router").add<engine::PointerRouter>();
        auto& fish = s.createObject("Fish");
        fish.transform().setPosition({0, 0, 5});
        fish.add<engine::Collider>();
        fish.add<ActiveDescButton>().valueDesc = "A reef fish";
        auto& desc = s.createObject("Desc").add<PanelDescUI>();
        desc.PanelUI = &SceneObject::create("Panel", desc.transform());
        desc.PanelUI->setActive(false);
        auto& ui = testing_support::pixelUiRoot();
        testing_support::image(ui.sceneObject(), "Bar", {0, 350}, {400, 100}); // over the fish
    });
    rt.scenes().loadSceneNow("Taps");
    rt.step();
    auto* desc = PanelDescUI::panelDescUI.get();
    ASSERT_TRUE(desc);

    script.tap({200, 400}); // the screen's centre: the bar in front of the fish takes it
    rt.step(4);
    EXPECT_FALSE(desc->PanelUI->activeFlag());
    rt.scenes().find("UiRoot/Bar")->setActive(false);
    script.tap({200, 400});
    rt.step(4);
    EXPECT_TRUE(desc->PanelUI->activeFlag()) << "the fish is tapped";
    input.detach();
}
