// The ocean-zone browser, the carousel, the marine library and the texture scroll.
#include "app/ar/ARCamObject.h"
#include "app/ui/CarouselView.h"
#include "app/ui/ScrollValue_OceanZone.h"
#include "app/ui/SetUIManager.h"
#include "app/ui/TextureScroll.h"
#include "app/ui/UIManager.h"
#include "app/ui/marineLibrary.h"
#include "engine/assets/Material.h"
#include "engine/assets/Texture.h"
#include "engine/core/Log.h"
#include "engine/input/InputSystem.h"
#include "engine/input/ScriptedInput.h"
#include "engine/render/Camera.h"
#include "engine/render/MeshView.h"
#include "engine/ui/Scrollbar.h"
#include "engine/ui/UiScene.h" // the engine UI tests' scene helpers

#include <gtest/gtest.h>

using namespace varnelar;
using engine::SceneObject;
using engine::vec2;

namespace {

// Gives the tests a screen of fixed size and a scripted pointer whose events reach the app through
// the input system, as real touches would.
struct Browsers : ::testing::Test {
    engine::Runtime rt{std::make_unique<engine::ManualClock>()};
    engine::InputSystem input;
    // The reference comes from input, so input has to be declared, and thus constructed, before
    // it.
    engine::ScriptedInput& script = input.addSource<engine::ScriptedInput>();

    Browsers() {
        // The carousel tests press at y 500 and y 100, above and inside the bottom band of this
        // 600 px high screen. Another size could move those presses to the wrong side of the band.
        engine::Screen::setResolution(400, 600);
        input.attach(rt);
    }
};

} // namespace

TEST_F(Browsers, OceanZoneTitleFollowsTheScrollbarInTenths) {
    auto& root = testing_support::pixelUiRoot();
    auto& barObject = testing_support::element(root.sceneObject(), "Bar", {0, 0}, {20, 400});
    auto& bar = barObject.sceneObject().add<engine::Scrollbar>();
    auto& view = SceneObject::create("View", root.transform()).add<engine::ScrollView>();
    view.setVerticalScrollbar(&bar);
    auto& zone = view.sceneObject().add<ScrollValue_OceanZone>();
    zone.scrollRect = &view;
    zone.titleZone = &SceneObject::create("Title", root.transform()).add<engine::Image>();
    // Every title gets a sprite of its own, so the comparison below can tell which one was chosen.
    for (auto& s : zone.spriteZone)
        s = engine::Sprite::create(std::make_shared<engine::Texture>(2, 2));

    // The scrollbar's value times ten is rounded to a whole number, with halves going to the even
    // neighbour: 0.25 gives 2.5 and ends as 2, while 0.75 gives 7.5 and ends as 8. The tenths 10,
    // 7, 3 and 0 select titles 0 to 3; 2 and 8 select none.
    const struct {
        float value;
        float tenths;
        int title; // -1: unchanged, "Default size"
    } cases[] = {{1, 10, 0}, {0.7f, 7, 1}, {0.3f, 3, 2}, {0, 0, 3}, {0.25f, 2, -1}, {0.75f, 8, -1}};
    for (const auto& c : cases) {
        // Cleared for each row, so a null sprite afterwards proves that no title was set and none
        // is left over from an earlier row.
        zone.titleZone->setSprite(nullptr);
        bar.setValueQuietly(c.value);
        engine::LogCapture log;
        zone.ValueChangeCheck();
        EXPECT_EQ(zone.intelligence, c.tenths) << c.value;
        if (c.title < 0) {
            EXPECT_EQ(zone.titleZone->sprite(), nullptr) << c.value;
            EXPECT_EQ(log.texts(), std::vector<std::string>{"Default size"});
        } else {
            EXPECT_EQ(zone.titleZone->sprite(), zone.spriteZone[c.title]) << c.value;
            EXPECT_TRUE(log.texts().empty());
        }
    }
}

namespace {

// Adds a carousel builder and finger gestures to the base fixture. A test may call build() again
// to start over: the pointers then move to the new carousel, while the former one is not
// destroyed.
struct Carousel : Browsers {
    CarouselView* carousel = nullptr;
    SceneObject* holder = nullptr;
    SceneObject* next = nullptr;
    SceneObject* close = nullptr;

    // Pages 100 px wide with the default 30 px gap: a stride of 130.
    void build(int pages, bool withObjs) {
        holder = &SceneObject::create("Carousel");
        // Kept inactive until pages, dots and buttons are attached, so the carousel finds them all
        // when the end of build() switches it on.
        holder->setActive(false);
        auto& c = holder->add<CarouselView>();
        auto& window = SceneObject::create("Window", holder->transform()).add<engine::UiRect>();
        // The window's width sets the stride: 100 plus the gap of 30 is 130. Page i therefore
        // rests at 130 * (i - current), for example page 0 at -130 once page 1 is current.
        window.set({0, 0}, {0, 0}, {0, 0}, {0, 0}, {100, 300});
        c.view_window = &window;
        next = &SceneObject::create("Next", holder->transform());
        close = &SceneObject::create("Close", holder->transform());
        c.nextButton = next;
        c.closeButton = close;
        for (int i = 0; i < pages; ++i) {
            auto& page = SceneObject::create("Page" + std::to_string(i), holder->transform());
            c.images.push_back(&page.add<engine::UiRect>());
            c.dots.push_back(&SceneObject::create("Dot" + std::to_string(i), holder->transform()));
            if (withObjs)
                c.objs.push_back(
                    &SceneObject::create("Obj" + std::to_string(i), holder->transform()));
        }
        c.inDot = &SceneObject::create("InDot", holder->transform());
        carousel = &c;
        holder->setActive(true);
    }
    float page(int i) const { return carousel->images[i]->anchorOffset().x; }
    // Forty frames, about two thirds of a second, let a glide come within the 0.5 px that the
    // tests allow.
    void settle() { rt.step(40); }
    // A press at y 500 (above the bottom band), moved by dx, held for a frame, then released.
    void drag(float dx, bool release = true) {
        // Press and move fall in separate frames, so the carousel sees where the finger went down
        // before it sees it travel. With release false the finger stays down, and the test must
        // lift it itself.
        script.press({200, 500}).nextFrame().move({200 + dx, 500}).nextFrame();
        if (release) script.release({200 + dx, 500});
        rt.step(3);
    }
};

} // namespace

TEST_F(Carousel, ASwipeNeedsMoreThanTheThresholdAndCompletesWhileTheFingerIsDown) {
    build(3, false);
    settle();
    drag(-30, false);
    EXPECT_EQ(carousel->current_index, 0) << "exactly 30 px is no swipe";
    // Lifts the finger where the drag ended, 200 - 30 = 170, so the release adds no movement.
    script.release({170, 500});
    settle();
    EXPECT_FLOAT_EQ(page(0), -30) << "a short drag leaves the strip where the finger put it";

    // A new carousel starts at page 0 with a rest position of 0, free of the 30 px offset left by
    // the first half.
    build(3, false);
    settle();
    drag(-31, false);
    EXPECT_EQ(carousel->current_index, 1) << "31 px swipes with the finger still down";
    EXPECT_FALSE(carousel->canSwipe);
    script.release({169, 500});
    settle();
    EXPECT_NEAR(page(0), -130, 0.5f) << "glided to page 1";
    EXPECT_NEAR(page(1), 0, 0.5f);
}

TEST_F(Carousel, ShortDragStaysOffAndTheNextPressStartsFromRest) {
    build(3, false);
    settle();
    drag(20);
    settle();
    EXPECT_FLOAT_EQ(page(0), 20);
    // A press without movement is enough to show the rule: the strip sits at rest position plus
    // finger travel, 0 + 0, and the old 20 px is forgotten.
    script.press({200, 500}).nextFrame();
    rt.step(2);
    EXPECT_FLOAT_EQ(page(0), 0) << "dragging again starts from the rest position";
}

TEST_F(Carousel, SwipesPastEitherEndGlideBack) {
    build(2, false);
    settle();
    // 50 px is well past the threshold, so this counts as a swipe, but there is no page before 0:
    // the index stays and the strip returns, where a short drag would have stayed put.
    drag(50);
    settle();
    EXPECT_EQ(carousel->current_index, 0);
    EXPECT_NEAR(page(0), 0, 0.5f) << "right on page 0 glides back";

    carousel->GoToIndex(1);
    drag(-50);
    settle();
    EXPECT_EQ(carousel->current_index, 1);
    EXPECT_NEAR(page(0), -130, 0.5f) << "left on the last page glides back";
}

TEST_F(Carousel, ButtonsAndExtrasFollowThePage) {
    build(2, true);
    // With two pages, page 0 offers the next button and page 1, the last, offers the close button
    // in its place.
    EXPECT_TRUE(next->activeFlag());
    EXPECT_FALSE(close->activeFlag());
    // The current page is marked by moving inDot under that page's dot, so its parent tells which
    // page is shown.
    EXPECT_EQ(carousel->inDot->parent(), carousel->dots[0].get());
    EXPECT_TRUE(carousel->objs[0]->activeFlag());
    EXPECT_FALSE(carousel->objs[1]->activeFlag());

    carousel->NextIndex();
    EXPECT_FALSE(next->activeFlag());
    EXPECT_TRUE(close->activeFlag());
    EXPECT_TRUE(carousel->objs[1]->activeFlag());
    // No frame has been stepped since NextIndex: unlike a swipe, it puts the page in place at
    // once.
    EXPECT_FLOAT_EQ(page(1), 0);
    carousel->NextIndex();
    EXPECT_EQ(carousel->current_index, 1) << "no page past the last";

    holder->setActive(false);
    holder->setActive(true);
    EXPECT_EQ(carousel->current_index, 0) << "re-enabled on page 0";
    EXPECT_EQ(carousel->inDot->parent(), carousel->dots[0].get());
    EXPECT_FLOAT_EQ(carousel->lastScreenPosition, -130) << "the old rest position stays";
}

TEST_F(Carousel, ThePressInTheBottomBandNeitherDragsNorSwipes) {
    build(3, true);
    settle();
    // The finger travels 100 px to the left, far more than a swipe needs, so only the starting
    // height of 100 can be what keeps the strip still.
    script.press({200, 100}).nextFrame().move({100, 100}).nextFrame().release({100, 100});
    rt.step(3);
    settle();
    EXPECT_EQ(carousel->current_index, 0);
    EXPECT_FLOAT_EQ(page(0), 0);
}

TEST_F(Browsers, MarineLibraryTurnsTheArOverlaysOffWhileOpen) {
    auto& screen = SceneObject::create("Screen");
    auto& camObject = SceneObject::create("ARCamera");
    auto& camera = camObject.add<engine::Camera>();
    auto& set = screen.add<SetUIManager>();
    set.PanelRecord = &SceneObject::create("Record", screen.transform());
    auto& ui = screen.add<UIManager>();
    ui.CameraAR = &camObject;
    auto& help = SceneObject::create("Help", screen.transform()).add<engine::Button>();
    ui.ButtonHelp = &help;
    ui.GamePointer = &SceneObject::create("Pointer", screen.transform());
    ui.SP_Features = &SceneObject::create("Features", screen.transform());
    auto& libHolder = SceneObject::create("Library");
    // The library acts on being switched on and off, so its holder stays inactive until libObject
    // is set.
    libHolder.setActive(false);
    auto& lib = libHolder.add<marineLibrary>();
    // The content has no parent, so switching the holder off can't hide it by itself; the library
    // has to switch it.
    lib.libObject = &SceneObject::create("Content");
    // Gathers help button, pointer, feature panel, record panel and camera in that order. The last
    // is the component's enabled flag, since the camera's object itself isn't checked.
    auto overlays = [&] {
        return std::vector<bool>{help.sceneObject().activeFlag(), ui.GamePointer->activeFlag(),
                                 ui.SP_Features->activeFlag(), set.PanelRecord->activeFlag(),
                                 camera.enabled()};
    };

    libHolder.setActive(true);
    EXPECT_TRUE(ui.MarineLibs);
    EXPECT_EQ(overlays(), std::vector<bool>(5, false));
    EXPECT_TRUE(lib.libObject->activeFlag());
    libHolder.setActive(false);
    EXPECT_FALSE(ui.MarineLibs);
    EXPECT_EQ(overlays(), std::vector<bool>(5, true));
    EXPECT_FALSE(lib.libObject->activeFlag());
}

TEST_F(Browsers, TextureScrollWrapsEveryTwoSecondsAtHalfASecondSpeed) {
    auto& o = SceneObject::create("Water");
    auto& view = o.add<engine::MeshView>();
    view.setCommonMaterial(std::make_shared<engine::Material>());
    auto& scroll = o.add<TextureScroll>();
    scroll.SpeedTexture = {0.5f, 0};
    // At 0.5 a second, n frames of 1/60 s give an offset of n / 120. That is 0.5 after 60 frames
    // and 119/120 after 119; after 121 it would be 121/120, which wraps to 1/120.
    rt.step(60);
    EXPECT_NEAR(view.material()->mainTextureOffset().x, 0.5f, 1e-3f);
    rt.step(59);
    EXPECT_NEAR(scroll.offsetTex.x, 1 - 0.5f / 60, 1e-3f);
    rt.step(2);
    EXPECT_NEAR(scroll.offsetTex.x, 1.0f / 120, 1e-3f) << "wrapped after two seconds";
    // The bump map must move with the main texture, or the surface relief would slide against the
    // picture.
    EXPECT_EQ(view.material()->textureOffset(engine::Material::BumpMap),
              view.material()->mainTextureOffset());
}
