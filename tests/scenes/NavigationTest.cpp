// Getting around after the sync: "LoginScene" leads into the feeding game, whose back button
// leads out again, through real clicks on the drawn screen and the loading screen between.
#include "engine/core/Runtime.h"
#include "engine/input/InputSystem.h"
#include "engine/input/ScriptedInput.h"
#include "engine/platform/ApplicationOverride.h"
#include "engine/render/RenderSystem.h"
#include "engine/storage/Preferences.h"
#include "engine/storage/TempFolder.h"
#include "engine/ui/UiRect.h"
#include "scenes/GameScene.h"
#include "scenes/Scenes.h"

#include <gtest/gtest.h>

using namespace varnelar;

namespace {

struct Navigation : ::testing::Test {
    TempFolder tmp;
    engine::ApplicationOverride folders;
    std::unique_ptr<engine::Runtime> rt;
    std::unique_ptr<engine::RenderSystem> render;
    engine::InputSystem input;
    engine::ScriptedInput* script = nullptr;

    Navigation() {
        folders.persistentDataFolder(tmp / "data").applicationDataFolder(tmp / "app");
        engine::Preferences::reopen();
        rt = std::make_unique<engine::Runtime>(std::make_unique<engine::ManualClock>());
        render = std::make_unique<engine::RenderSystem>(engine::RenderSettings{
            .backend = engine::RenderBackend::Headless, .width = 540, .height = 960});
        render->attach(*rt);
        script = &input.addSource<engine::ScriptedInput>();
        input.attach(*rt);
        scenes::registerAll(rt->scenes(), Deployment{});
        // The start-up scene leaves the scene loader behind in the kept-across-scenes scene.
        rt->scenes().loadSceneNow(scenes::StartupName);
        rt->step(2);
        rt->scenes().loadSceneNow(scenes::LoginName);
        rt->step(2);
    }
    ~Navigation() override {
        input.detach();
        render->detach();
        render.reset();
        rt.reset();
        engine::Preferences::close();
    }
    std::string active() const { return rt->scenes().activeScene().name(); }
    void click(const char* root, const char* path) {
        engine::SceneObject* found = nullptr;
        for (auto& o : rt->scenes().activeScene().roots())
            if (o->name() == root)
                if (auto* t = o->transform().find(path)) found = &t->sceneObject();
        ASSERT_TRUE(found) << root << "/" << path;
        auto r = found->get<engine::UiRect>()->screenRect();
        script->tap({r.x + r.width / 2, r.y + r.height / 2});
        rt->step(2);
    }
    // Until the scene is active and the loading screen is gone again.
    void stepUntilActive(const std::string& name) {
        for (int i = 0; i < 600 && active() != name; ++i)
            rt->step();
        rt->step(5);
    }
};

} // namespace

TEST_F(Navigation, TheGameIsReachedFromLoginSceneAndLeftByItsBackButton) {
    ASSERT_EQ(active(), scenes::LoginName);
    click("Login", scenes::EnterGameButton);
    stepUntilActive(scenes::GameName);
    ASSERT_EQ(active(), scenes::GameName);

    click("GameUi", "BackButton");
    stepUntilActive(scenes::LoginName);
    EXPECT_EQ(active(), scenes::LoginName);
}
