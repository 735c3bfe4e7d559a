// UI drawn off-screen through EGL and read back.
#include "UiScene.h"
#include "engine/render/Offscreen.h"

#include "engine/render/Camera.h"
#include "engine/ui/RectMask.h"
#include "engine/ui/Text.h"

#include <gtest/gtest.h>

using namespace engine;
using namespace testing_support;

namespace {

// Builds small UI scenes, draws them into an off-screen target and judges the result by its
// pixels. A test places elements through the helpers of UiScene.h, calls off.frame(), then counts
// the pixels of a colour in a rectangle or reads single ones. Nothing it changes shows in the
// counts until the next frame() call. Comparing the count inside a rectangle with the count over
// the whole target is how the tests prove that nothing was drawn elsewhere. Tests with a table of
// cases make a new Offscreen for each case, the others share the one in the fixture.
constexpr Rgba8 Black{0, 0, 0, 255};
constexpr Rgba8 Red{255, 0, 0, 255};
constexpr Rgba8 Green{0, 255, 0, 255};
constexpr Rgba8 Blue{0, 0, 255, 255};

// For text, whose smoothed edges are blends that an exact colour would miss. One channel above 40
// is enough: {41, 0, 0} counts, {40, 40, 40} does not.
bool lit(Rgba8 c) {
    return c.r > 40 || c.g > 40 || c.b > 40;
}

struct UiFrame : ::testing::Test {
    // Must stay above uiRoot: members are built in the order they are declared, and the uiRoot is
    // created for a target that already exists.
    Offscreen off{400, 300};
    UiRoot& uiRoot = pixelUiRoot();
    SceneObject& root() { return uiRoot.sceneObject(); }
};

} // namespace

TEST_F(UiFrame, ImageFillsExactlyItsRect) {
    image(root(), "Box", {100, 50}, {120, 80}, Color::red());
    off.frame();
    // Both counts must be 9600. The first alone would accept a box in the wrong place, the second
    // alone one that spills over.
    EXPECT_EQ(off.count(off.whole(), Red), 120 * 80);
    EXPECT_EQ(off.count({100, 50, 120, 80}, Red), 120 * 80);
}

TEST(UiFrames, LinearFillCoversItsShareFromTheOrigin) {
    struct Case {
        const char* name;
        FillStyle method;
        // 0 starts at the left or the bottom, 1 at the right or the top, depending on the fill
        // style.
        int origin;
        float amount;
        // For a quarter from the right, 0.25 * 200 = 50 pixels end at x = 300, so they start at
        // 250. A tenth from the top is 10 rows ending at y = 200, so they start at 190.
        RectInt covered; // inside the 200x100 image at (100, 100)
    } cases[] = {
        {"horizontal quarter from the left", FillStyle::Horizontal, 0, 0.25f, {100, 100, 50, 100}},
        {"horizontal quarter from the right", FillStyle::Horizontal, 1, 0.25f, {250, 100, 50, 100}},
        {"vertical half from the bottom", FillStyle::Vertical, 0, 0.5f, {100, 100, 200, 50}},
        {"vertical tenth from the top", FillStyle::Vertical, 1, 0.1f, {100, 190, 200, 10}},
        {"full", FillStyle::Horizontal, 0, 1, {100, 100, 200, 100}},
        {"nothing", FillStyle::Horizontal, 0, 0, {100, 100, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new target for each case, so that the fill of the case before cannot add to the
        // counts.
        Offscreen off(400, 300);
        auto& fill =
            image(pixelUiRoot().sceneObject(), "Fill", {100, 100}, {200, 100}, Color::red());
        fill.setType(ImageMode::Filled);
        fill.setFillStyle(c.method);
        fill.setFillOrigin(c.origin);
        fill.setFillAmount(c.amount);
        off.frame();
        EXPECT_EQ(off.count(off.whole(), Red), c.covered.width * c.covered.height);
        EXPECT_EQ(off.count(c.covered, Red), c.covered.width * c.covered.height);
    }
}

TEST(UiFrames, RadialFillSweepsAroundTheCentre) {
    // Shares of the image's quadrants filled: lower-left, lower-right, upper-left, upper-right.
    struct Case {
        const char* name;
        float amount;
        int origin;
        bool clockwise;
        // Listed in the same order as the quadrant table below. Three quarters clockwise from the
        // top pass through upper right, lower right and lower left, which leaves the upper left
        // empty: {1, 1, 0, 1}.
        float quadrants[4];
    } cases[] = {
        {"quarter from the bottom, clockwise", 0.25f, 0, true, {1, 0, 0, 0}},
        {"quarter from the bottom, counter-clockwise", 0.25f, 0, false, {0, 1, 0, 0}},
        {"half from the bottom", 0.5f, 0, true, {1, 0, 1, 0}},
        {"three quarters from the top", 0.75f, 2, true, {1, 1, 0, 1}},
        {"eighth from the left", 0.125f, 3, true, {0, 0, 0.5f, 0}},
    };
    const RectInt quadrant[4] = {
        {100, 100, 100, 50}, {200, 100, 100, 50}, {100, 150, 100, 50}, {200, 150, 100, 50}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Offscreen off(400, 300);
        auto& fill =
            image(pixelUiRoot().sceneObject(), "Fill", {100, 100}, {200, 100}, Color::red());
        fill.setType(ImageMode::Filled);
        fill.setFillStyle(FillStyle::Radial360);
        fill.setFillOrigin(c.origin);
        fill.setFillClockwise(c.clockwise);
        fill.setFillAmount(c.amount);
        off.frame();
        int total = 0;
        for (int q = 0; q < 4; ++q) {
            const int n = off.count(quadrant[q], Red);
            total += n;
            // A quadrant is 100 * 50 = 5000 pixels. An eighth from the left must fill 2500 of the
            // upper-left one, so the sweep ends at the image's corner; a true 45 degree angle
            // would cover 3750. The margin of 60 is for pixels along the slanted edge.
            EXPECT_NEAR(n, c.quadrants[q] * 5000, 60) << "quadrant " << q;
        }
        EXPECT_NEAR(total, c.amount * 20000, 100);
        EXPECT_EQ(off.count(off.whole(), Red), total) << "nothing outside the image";
    }
}

TEST_F(UiFrame, SlicedImageKeepsItsCorners) {
    // 8x8 sprite: a 2-pixel red border around green.
    auto texture = Texture::create(8, 8, PixelFormat::RGBA32, false);
    // Without point sampling, red and green would blend where they meet and the exact counts below
    // would fail.
    texture->setFilterMode(Filter::Point);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            texture->setPixel(x, y,
                              x < 2 || y < 2 || x > 5 || y > 5 ? Color::red() : Color::green());
    // The border of 2 on each side matches the red frame, so the slices are cut exactly where the
    // colour changes.
    auto sprite = Sprite::create(texture, {0, 0, 8, 8}, {0.5f, 0.5f}, 100, {2, 2, 2, 2});
    auto& panel = image(root(), "Panel", {50, 50}, {200, 100});
    panel.setSprite(sprite);
    panel.setType(ImageMode::Sliced);
    off.frame();
    // The frame stays 2 pixels wide at the larger size: 20000 - 18816 = 1184 red pixels. Plain
    // stretching would make it a quarter of the panel on each side.
    EXPECT_EQ(off.count({50, 50, 200, 100}, Red), 200 * 100 - 196 * 96);
    EXPECT_EQ(off.count({52, 52, 196, 96}, Green), 196 * 96);
}

TEST(UiFrames, TextIsDrawnInsideItsRectOnly) {
    struct Case {
        const char* name;
        TextAlign alignment;
        const char* text;
    } cases[] = {
        {"left", TextAlign::MiddleLeft, "Loading content"},
        {"centre", TextAlign::MiddleCenter, "Grüße, naïve café — ✓"},
        {"right, wrapped", TextAlign::UpperRight, "A longer line that has to wrap inside the box"},
    };
    const RectInt box{60, 100, 280, 100};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Offscreen off(400, 300);
        auto& rt = element(pixelUiRoot().sceneObject(), "Label", {60, 100}, {280, 100});
        auto& text = rt.sceneObject().add<Text>();
        text.setText(c.text);
        text.setFontSize(24);
        text.setAlignment(c.alignment);
        // Stops the case here, since without a font the ink counts below would say nothing about
        // layout.
        ASSERT_TRUE(text.font()) << "DejaVu Sans from fonts-dejavu-core";
        off.frame();
        const int inside = off.count(box, lit);
        // Guards the next check, which an empty frame would pass with 0 equal to 0.
        EXPECT_GT(inside, 300);
        EXPECT_EQ(off.count(off.whole(), lit), inside) << "no ink outside the text's rect";

        // Ink sits on the side it is aligned to.
        int left = off.count({60, 100, 100, 100}, lit),
            right = off.count({240, 100, 100, 100}, lit);
        switch (c.alignment) {
        case TextAlign::MiddleLeft:
            EXPECT_GT(left, 4 * right);
            break;
        case TextAlign::MiddleCenter:
            // Allows a difference of half the sum, so one side may have up to three times the ink
            // of the other: 300 and 100 pass, 400 and 100 do not.
            EXPECT_NEAR(left, right, (left + right) / 2);
            break;
        default:
            // The box spans y 100 to 200 with y going up, so this is its upper half.
            EXPECT_GT(off.count({60, 150, 280, 50}, lit), 0) << "starts at the top";
            break;
        }
    }
}

TEST_F(UiFrame, TextColourAndSizeShow) {
    auto& rt = element(root(), "Label", {0, 0}, {400, 300});
    auto& text = rt.sceneObject().add<Text>();
    text.setText("HH");
    text.setColor(Color::green());
    text.setFontSize(20);
    off.frame();
    // Only pixels of pure green count here, so the blended edges of the letters are left out of
    // both sizes.
    const int small = off.count(off.whole(), Green);
    EXPECT_GT(small, 50);
    EXPECT_EQ(off.count(off.whole(), Red), 0);
    text.setFontSize(40);
    off.frame();
    // Twice the font size should give four times the area. The margin accepts anything from two to
    // six times, as strokes do not scale exactly in whole pixels.
    EXPECT_NEAR(off.count(off.whole(), Green), 4 * small, 2 * small)
        << "area grows with the square";
}

TEST_F(UiFrame, LaterSiblingsDrawOnTopAndHiddenOnesNotAtAll) {
    auto& back = image(root(), "Back", {0, 0}, {100, 100}, Color::red());
    auto& front = image(root(), "Front", {50, 50}, {100, 100}, Color::green());
    off.frame();
    // (75, 75) lies in both boxes: Back spans 0 to 100 and Front 50 to 150 on each axis.
    EXPECT_EQ(off.pixel(75, 75), Green);
    front.transform().setAsFirstSibling();
    off.frame();
    EXPECT_EQ(off.pixel(75, 75), Red);

    auto& child = image(back.sceneObject(), "Child", {0, 0}, {20, 20}, Color::blue());
    back.setEnabled(false); // its own drawing stops, its child's does not
    off.frame();
    EXPECT_EQ(off.pixel(10, 10), Blue);
    // (30, 30) is inside Back but outside both Child and Front, so black shows that Back itself is
    // no longer drawn.
    EXPECT_EQ(off.pixel(30, 30), Black);
    back.sceneObject().setActive(false);
    off.frame();
    EXPECT_EQ(off.pixel(10, 10), Black);
    (void)child;

    auto& top = pixelUiRoot("Top");
    image(top.sceneObject(), "Cover", {0, 0}, {400, 300}, Color::blue());
    top.setDrawOrder(-1);
    off.frame();
    // (120, 120) is covered by Front alone among the first uiRoot's elements, so the colour tells
    // which uiRoot was drawn last.
    EXPECT_EQ(off.pixel(120, 120), Green) << "a lower sorting order draws below";
    top.setDrawOrder(1);
    off.frame();
    EXPECT_EQ(off.pixel(120, 120), Blue);
}

TEST_F(UiFrame, MaskClipsTheChildrenNotItself) {
    auto& view = image(root(), "View", {100, 100}, {100, 100}, Color::green());
    view.sceneObject().add<RectMask>();
    // The position is relative to View's lower-left corner, so the content spans 50 to 250 on the
    // screen and overlaps View on every side. Unclipped it would give 40000 red pixels instead of
    // 10000.
    image(view.sceneObject(), "Content", {-50, -50}, {200, 200}, Color::red());
    off.frame();
    EXPECT_EQ(off.count(off.whole(), Red), 100 * 100);
    EXPECT_EQ(off.count({100, 100, 100, 100}, Red), 100 * 100);
}

TEST_F(UiFrame, CanvasScalesAPhoneLayoutToTheScreen) {
    // A 1080x1920 layout on a 540x960 target: everything at half size.
    Screen::setResolution(540, 960);
    auto& phone = SceneObject::create("Phone").add<UiRoot>();
    phone.setDrawOrder(5);
    auto& bar = SceneObject::create("Bar", phone.transform()).add<UiRect>();
    bar.set({0, 0}, {1, 0}, {0.5f, 0}, {0, 100}, {0, 200}); // full width, 200 high, 100 up
    bar.sceneObject().add<Image>().setColor(Color::blue());
    off.frame();
    // At half size the offset of 100 becomes 50 and the height of 200 becomes 100, while the
    // anchors from 0 to 1 stretch the bar over all 540 columns.
    EXPECT_EQ(off.count(off.whole(), Blue), 540 * 100);
    EXPECT_EQ(off.count({0, 50, 540, 100}, Blue), 540 * 100);
}

TEST_F(UiFrame, UiDrawsOverTheCamerasAfterEachCameraIsReported) {
    auto& cam = SceneObject::create("Camera").add<Camera>();
    cam.setBackgroundColor(Color::red());
    image(root(), "Box", {0, 0}, {10, 10}, Color::green());
    std::vector<Rgba8> cameraView;
    // The handler refers to locals of this test, so no frame may be drawn after the test body
    // ends.
    off.render.cameraRendered.add([&](Camera& rendered) {
        EXPECT_EQ(&rendered, &cam);
        std::vector<std::uint8_t> rgba;
        // A failed assertion leaves only the handler. cameraView then stays empty and the
        // comparison at the end fails too.
        ASSERT_TRUE(off.render.readPixels({5, 5, 1, 1}, rgba));
        cameraView.push_back({rgba[0], rgba[1], rgba[2], rgba[3]});
    });
    off.frame();
    EXPECT_EQ(off.pixel(5, 5), Green);
    EXPECT_EQ(off.pixel(50, 50), Red);
    // Comparing with a list of one also proves that the handler ran exactly once.
    EXPECT_EQ(cameraView, std::vector<Rgba8>{Red}) << "the camera's view has no UI yet";
}
