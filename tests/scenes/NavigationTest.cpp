// Getting around after the sync: "LoginScene" leads into the feeding game, whose back button
// leads out again, through real clicks on the drawn screen and the loading screen between.
#include "scenes/GameScene.h"
#include "scenes/SceneTestBed.h"

using namespace varnelar;

namespace {

struct Navigation : testing_support::SceneTestBed {
    Navigation() {
        // The start-up scene leaves the scene loader behind in the kept-across-scenes scene.
        rt->scenes().loadSceneNow(scenes::StartupName);
        rt->step(2);
        rt->scenes().loadSceneNow(scenes::LoginName);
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
    click(std::string("Login/") + scenes::EnterGameButton, 2);
    stepUntilActive(scenes::GameName);
    ASSERT_EQ(active(), scenes::GameName);

    click("GameUi/BackButton", 2);
    stepUntilActive(scenes::LoginName);
    EXPECT_EQ(active(), scenes::LoginName);
}
