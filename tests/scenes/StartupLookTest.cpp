// The start-up scene as drawn: the loading screen's fill shows progress, the notice covers the
// screen, and a click on the notice's button dismisses it.
#include "app/sync/NotifyScript.h"
#include "app/ui/LoadSceneManager.h"
#include "scenes/SceneTestBed.h"

using namespace varnelar;

namespace {

struct StartupLook : testing_support::SceneTestBed {
    // The screen as of the last frame() call, four bytes a pixel; empty until the first one.
    std::vector<std::uint8_t> pixels;

    // No hosts in the deployment: the marker list fetch fails quietly, as offline.
    StartupLook() { rt->scenes().loadSceneNow(0); }
    void frame(int n = 1) {
        rt->step(n);
        render->readPixels({0, 0, render->width(), render->height()}, pixels);
    }
    // Screen pixel (origin lower-left) as r, g, b.
    std::array<int, 3> at(engine::vec2 p) const {
        std::size_t i =
            (static_cast<std::size_t>(p.y) * render->width() + static_cast<std::size_t>(p.x)) * 4;
        return {pixels[i], pixels[i + 1], pixels[i + 2]};
    }
    engine::vec2 centreOf(const char* path) const {
        auto r = rt->scenes().find(path)->get<engine::UiRect>()->screenRect();
        return {r.x + r.width / 2, r.y + r.height / 2};
    }
};

// A range and not one exact colour: {30, 160, 150} passes, while white fails on its red channel.
bool isTeal(std::array<int, 3> c) {
    return c[0] < 40 && c[1] > 140 && c[2] > 130;
}

} // namespace

TEST_F(StartupLook, TheLoadingBarIsFilledUpToItsFillAmount) {
    auto& m = *LoadSceneManager::loadSceneManager;
    m.ScreenLoad()->setActive(true);
    m.loadImage()->setFillAmount(0.5f);
    frame();
    // Read after the frame, when the newly shown loading screen has been laid out.
    auto r = rt->scenes().find("App/LoadingScreen/Bar")->get<engine::UiRect>()->screenRect();
    float y = r.y + r.height / 2;
    // The samples at 0.45 and 0.55 enclose the edge of the half-filled bar; those at 0.25 and 0.75
    // show that each side continues in the same way.
    EXPECT_TRUE(isTeal(at({r.x + r.width * 0.25f, y})));
    EXPECT_TRUE(isTeal(at({r.x + r.width * 0.45f, y})));
    EXPECT_FALSE(isTeal(at({r.x + r.width * 0.55f, y})));
    EXPECT_FALSE(isTeal(at({r.x + r.width * 0.75f, y})));
}

TEST_F(StartupLook, AClickOnTheNoticesButtonDismissesItAndForgetsTheGeneration) {
    // Stored first, so that its absence at the end can only come from the dismissal.
    engine::Preferences::setString("generation", "g");
    NotifyScript::notify->Notif();
    frame();
    auto ok = centreOf("UiRoot/FailureNotice/Card/DismissButton");
    EXPECT_TRUE(NotifyScript::notify->isShown());
    script->tap(ok);
    // Several frames, so that the tap is pressed, released and acted on before the checks.
    frame(4);
    EXPECT_FALSE(NotifyScript::notify->isShown());
    EXPECT_FALSE(engine::Preferences::hasKey("generation"));
}
