// Rectangles of UI elements on the screen; no GL needed.
#include "UiScene.h"

#include <gtest/gtest.h>

using namespace engine;
using namespace testing_support;

namespace {

struct Layout : ::testing::Test {
    // Built before SetUp() runs, and new for each test, so no objects carry over from one test to
    // the next.
    Runtime runtime{std::make_unique<ManualClock>()};
    // The expected rectangles in this fixture follow from these 400 by 200 pixels.
    void SetUp() override { Screen::setResolution(400, 200); }
};

} // namespace

TEST_F(Layout, AnchorsPivotPositionAndSizePlaceTheRect) {
    struct Case {
        const char* name;
        // The size is the anchors' span plus sizeOffset, and the pivot sits at position from the
        // anchor point. Top-right: the pivot is at (400 - 5, 200 - 5) = (395, 195), and taking off
        // 50 by 20 gives (345, 175). Right half: the span is 200, so the width is 200 - 10 = 190,
        // starting at 200 + 10 = 210.
        vec2 anchorMin, anchorMax, pivot, position, sizeOffset;
        Rect screen;
    } cases[] = {
        {"centred",
         {0.5f, 0.5f},
         {0.5f, 0.5f},
         {0.5f, 0.5f},
         {0, 0},
         {100, 50},
         {150, 75, 100, 50}},
        {"lower-left corner", {0, 0}, {0, 0}, {0, 0}, {10, 20}, {30, 40}, {10, 20, 30, 40}},
        {"top-right, pivot top-right",
         {1, 1},
         {1, 1},
         {1, 1},
         {-5, -5},
         {50, 20},
         {345, 175, 50, 20}},
        {"stretched with margins",
         {0, 0},
         {1, 1},
         {0.5f, 0.5f},
         {0, 0},
         {-20, -20},
         {10, 10, 380, 180}},
        {"bottom strip", {0, 0}, {1, 0}, {0.5f, 0}, {0, 0}, {0, 30}, {0, 0, 400, 30}},
        {"right half, pivot left",
         {0.5f, 0},
         {1, 1},
         {0, 0.5f},
         {10, 0},
         {-10, 0},
         {210, 0, 190, 200}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& uiRoot = pixelUiRoot();
        auto& o = SceneObject::create("E", uiRoot.transform());
        auto& rt = o.add<UiRect>();
        rt.set(c.anchorMin, c.anchorMax, c.pivot, c.position, c.sizeOffset);
        EXPECT_EQ(rt.screenRect(), c.screen);
        EXPECT_EQ(rt.size(), c.screen.size());
        // Removed at once, not at a frame's end, since no frame runs between the cases.
        runtime.destroyNow(uiRoot.sceneObject());
    }
}

TEST_F(Layout, AnchoredPositionIsTheLocalPosition) {
    auto& uiRoot = pixelUiRoot();
    auto& rt = element(uiRoot.sceneObject(), "E", {10, 10}, {20, 20});
    EXPECT_EQ(vec2(rt.transform().localPosition()), vec2(10, 10));
    // The link works both ways: writing the transform must show up in the anchor offset and in the
    // rectangle.
    rt.transform().setLocalPosition({0, 0, 0});
    EXPECT_EQ(rt.anchorOffset(), vec2(0, 0));
    EXPECT_EQ(rt.screenRect(), (Rect{0, 0, 20, 20}));
}

TEST_F(Layout, ChildrenFollowParentsAndTheirTurnsAndScales) {
    auto& uiRoot = pixelUiRoot();
    auto& panel = element(uiRoot.sceneObject(), "Panel", {100, 50}, {200, 100});
    auto& child = element(panel.sceneObject(), "Child", {10, 10}, {20, 20});
    EXPECT_EQ(child.screenRect(), (Rect{110, 60, 20, 20}));

    panel.transform().setLocalScale({2, 2, 1}); // about the panel's pivot, its lower-left
    // The child's offset and size both double: 100 + 2 * 10 = 120, 50 + 2 * 10 = 70, and 20
    // becomes 40.
    EXPECT_EQ(child.screenRect(), (Rect{120, 70, 40, 40}));

    panel.transform().setLocalScale({1, 1, 1});
    panel.setPivot({0.5f, 0.5f});
    panel.setAnchorOffset({200, 100}); // centre of the panel at the same place
    panel.transform().setLocalEuler({0, 0, 90});
    Rect r = child.screenRect();
    EXPECT_NEAR(r.width, 20, 1e-3f);
    // A quarter turn (counter-clockwise on screen) takes the lower-left child to the lower-right.
    EXPECT_NEAR(r.x, 220, 1e-3f);
    // The child's centre was (120, 70), or (-80, -30) from the pivot at (200, 100). A quarter turn
    // makes that (30, -80), so the centre lands on (230, 20) and the corner on (220, 10).
    EXPECT_NEAR(r.y, 10, 1e-3f);

    vec2 local;
    // Local points count from the child's own pivot, its lower-left corner, so the centre of a 20
    // by 20 child is (10, 10) despite the turn.
    ASSERT_TRUE(child.screenPointToLocal(r.center(), local));
    EXPECT_NEAR(local.x, 10, 1e-3f);
    EXPECT_NEAR(local.y, 10, 1e-3f);
}

TEST_F(Layout, StretchAndSetSizeWorkFromTheParent) {
    auto& uiRoot = pixelUiRoot();
    auto& panel = element(uiRoot.sceneObject(), "Panel", {0, 0}, {200, 100});
    auto& fill = SceneObject::create("Fill", panel.transform()).add<UiRect>();
    // The margins are left, bottom, right, top: 200 - 10 - 30 = 160 wide and 100 - 20 - 40 = 40
    // high. The second call, with another pivot, must give the same rectangle.
    fill.stretch({10, 20, 30, 40});
    EXPECT_EQ(fill.screenRect(), (Rect{10, 20, 160, 40}));
    fill.setPivot({0, 1});
    fill.stretch({10, 20, 30, 40});
    EXPECT_EQ(fill.screenRect(), (Rect{10, 20, 160, 40}));
    // With anchors spanning 200 by 100, a size of 50 by 50 needs a size offset of (-150, -50).
    fill.setSize({50, 50}); // anchors kept
    EXPECT_EQ(fill.size(), vec2(50, 50));
    EXPECT_EQ(fill.anchorMax(), vec2(1, 1));
}

TEST_F(Layout, CanvasScalesItsReferenceResolutionToTheScreen) {
    struct Case {
        int w, h;
        // 0 takes the width ratio, 1 the height ratio. For 1080x1080 these are 1080/1080 = 1 and
        // 1080/1920 = 0.5625. At 0.5 the ratios 2 and 0.5 have logs 1 and -1, which average to 0,
        // a scale of 1.
        float match;
        float scale;
    } cases[] = {
        {540, 960, 0, 0.5f},     {540, 960, 1, 0.5f}, // same shape as 1080x1920
        {1080, 1080, 0, 1.0f},   {1080, 1080, 1, 0.5625f},
        {2160, 960, 0.5f, 1.0f}, // twice as wide, half as tall: the blend in log space is 1
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        Screen::setResolution(c.w, c.h);
        auto& uiRoot = SceneObject::create("UiRoot").add<UiRoot>();
        uiRoot.setDesignSize({1080, 1920});
        uiRoot.setWidthHeightBalance(c.match);
        EXPECT_NEAR(uiRoot.scaleFactor(), c.scale, 1e-4f);
        // The root measures itself in design units: 540 pixels at scale 0.5 are 1080 units.
        EXPECT_NEAR(uiRoot.size().x, c.w / c.scale, 1e-2f);
        // A full-width element of the reference layout spans the screen when matching width.
        auto& bar = SceneObject::create("Bar", uiRoot.transform()).add<UiRect>();
        bar.set({0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {1080, 100});
        EXPECT_NEAR(bar.screenRect().width, 1080 * c.scale, 1e-2f);
        runtime.destroyNow(uiRoot.sceneObject());
    }
}

TEST_F(Layout, ElementsOnNoCanvasHaveTheirPlainSize) {
    auto& o = SceneObject::create("Loose");
    auto& rt = o.add<UiRect>();
    rt.setSizeOffset({30, 10});
    EXPECT_EQ(rt.uiRoot(), nullptr);
    // The rectangle is given around the pivot, here the centre, so 30 by 10 starts at (-15, -5).
    EXPECT_EQ(rt.rect(), (Rect{-15, -5, 30, 10}));
    vec2 local;
    // With no root there is no mapping from the screen, so the call reports failure.
    EXPECT_FALSE(rt.screenPointToLocal({0, 0}, local));
    // A uiRoot inside a uiRoot belongs to the outer one.
    auto& outer = pixelUiRoot("Outer");
    auto& inner = SceneObject::create("Inner", outer.transform()).add<UiRoot>();
    EXPECT_TRUE(outer.isRootUi());
    EXPECT_FALSE(inner.isRootUi());
    auto& deep = SceneObject::create("Deep", inner.transform()).add<UiRect>();
    EXPECT_EQ(deep.uiRoot(), &outer);
}
