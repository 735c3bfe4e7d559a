// Off-screen frames drawn through EGL and read back.
#include "Offscreen.h"

#include "engine/core/SceneObject.h"
#include "engine/render/Camera.h"
#include "engine/render/MeshView.h"
#include "engine/render/Screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using namespace engine;
using testing_support::Offscreen;

namespace {

constexpr Rgba8 Red{255, 0, 0, 255};
constexpr Rgba8 Green{0, 255, 0, 255};
constexpr Rgba8 Blue{0, 0, 255, 255};
// The default clear colour of addCamera: 0.2 * 255 = 51 in each channel. Seeing it means nothing
// was drawn there.
constexpr Rgba8 Grey{51, 51, 51, 255};

// By default the camera stands 5 units in front of the origin, looking along +Z, so quads at z = 0
// are at distance 5.
Camera& addCamera(vec3 position = {0, 0, -5}, Color clear = Color(0.2f, 0.2f, 0.2f)) {
    auto& o = SceneObject::create("Camera");
    o.transform().setPosition(position);
    auto& cam = o.add<Camera>();
    cam.setBackgroundColor(clear);
    return cam;
}

// Each quad gets a material of its own, so tests can recolour one without touching another. The
// size is the side length in world units.
MeshView& addQuad(vec3 position, Color color, float size = 2) {
    auto& o = SceneObject::create("Quad");
    o.transform().setPosition(position);
    o.transform().setLocalScale(vec3(size));
    auto& r = o.add<MeshView>();
    r.setMesh(Mesh::quad());
    auto m = Material::create("Flat");
    m->setColor(color);
    r.setCommonMaterial(m);
    return r;
}

// Drops the depth. Both this and Offscreen::pixel count y upwards from the bottom, so the result
// can index pixels directly.
vec2 screenOf(const Camera& cam, vec3 world) {
    return vec2(cam.worldToScreenPoint(world));
}

} // namespace

TEST(Render, HeadlessBackendIsOpenGL) {
    Offscreen off;
    EXPECT_EQ(off.render.backend(), RenderBackend::Headless);
    // The device name must come from a real driver; the null backend would answer "null".
    EXPECT_NE(off.render.deviceName(), "null");
    EXPECT_EQ(Screen::width(), 320);
    EXPECT_EQ(Screen::height(), 240);
}

TEST(Render, ColouredQuadsLandWhereTheCameraProjectsThem) {
    Offscreen off;
    Camera& cam = addCamera();
    addQuad({-1.5f, 0, 0}, Color::red(), 1);  // left of centre
    addQuad({1.5f, 1, 0}, Color::green(), 1); // right and up
    off.frame();

    // Screen x grows to the right and y upwards, matching the world's X and Y.
    vec2 red = screenOf(cam, {-1.5f, 0, 0}), green = screenOf(cam, {1.5f, 1, 0});
    EXPECT_LT(red.x, 160);
    EXPECT_GT(green.x, 160);
    EXPECT_GT(green.y, 120);
    EXPECT_EQ(off.pixel(int(red.x), int(red.y)), Red);
    EXPECT_EQ(off.pixel(int(green.x), int(green.y)), Green);
    // The quads cover world x from -2 to -1 and from 1 to 2, so the centre between them stays
    // clear.
    EXPECT_EQ(off.pixel(160, 120), Grey);
    EXPECT_EQ(off.pixel(5, 5), Grey);

    // A unit quad at distance 5 with a 60° view spans 1 / (2·5·tan 30°) of the height.
    const float side = 240.0f / (2 * 5 * std::tan(glm::radians(30.0f)));
    const int pixels = off.count(off.whole(), Red);
    // The side is about 41.6 pixels, so some 1728 are expected. The tolerance of four sides, about
    // 166, is the outline, where rasterisation may round either way.
    EXPECT_NEAR(pixels, side * side, side * 4); // within one pixel row around it
}

// The centre shows whose quad or clear came last, the corner only whose clear did. In the third
// case the first camera has depth 5 against 1, so its green clear wipes the blue quad although it
// draws no objects itself.
TEST(Render, CamerasDrawInDepthOrderAndClearAsTold) {
    struct Case {
        const char* name;
        float firstDepth;
        ClearMode secondClear;
        Rgba8 centre; // second camera's quad is blue, its clear red; first clears green
        Rgba8 corner;
    } cases[] = {
        {"second draws last and clears", 0, ClearMode::SolidColor, Blue, Red},
        {"second draws last over the first", 0, ClearMode::Depth, Blue, Green},
        {"first draws last and clears everything", 5, ClearMode::SolidColor, Green, Green},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new runtime and renderer for each case, so cameras and quads of the previous case do
        // not take part.
        Offscreen off;
        Camera& first = addCamera({0, 0, -5}, Color::green());
        first.setDepth(c.firstDepth);
        first.setLayerMask(0); // draws nothing but its clear
        Camera& second = addCamera({0, 0, -5}, Color::red());
        second.setDepth(1);
        second.setClearMode(c.secondClear);
        addQuad({0, 0, 0}, Color::blue());
        off.frame();
        EXPECT_EQ(off.pixel(160, 120), c.centre);
        EXPECT_EQ(off.pixel(2, 2), c.corner);
    }
}

// Each step breaks one condition and restores the earlier ones, so a grey centre can be blamed on
// that condition alone.
TEST(Render, OnlyActiveEnabledRenderersOnCulledInLayersAreDrawn) {
    Offscreen off;
    Camera& cam = addCamera();
    MeshView& quad = addQuad({0, 0, 0}, Color::red());
    off.frame();
    EXPECT_EQ(off.pixel(160, 120), Red);

    quad.setEnabled(false);
    off.frame();
    EXPECT_EQ(off.pixel(160, 120), Grey);

    quad.setEnabled(true);
    quad.sceneObject().setActive(false);
    off.frame();
    EXPECT_EQ(off.pixel(160, 120), Grey);

    quad.sceneObject().setActive(true);
    quad.sceneObject().setLayer(5);
    // The mask has one bit per layer; this one keeps all bits but that of layer 5.
    cam.setLayerMask(~(1 << 5));
    off.frame();
    EXPECT_EQ(off.pixel(160, 120), Grey);

    cam.setLayerMask(1 << 5);
    off.frame();
    EXPECT_EQ(off.pixel(160, 120), Red);
}

// Both cameras clear the whole screen, so the corner shows the colour of whichever drew last.
TEST(Render, DisabledCameraDrawsNothingAndRefreshKeepsItsOrder) {
    Offscreen off;
    Camera& back = addCamera({0, 0, -5}, Color::green());
    Camera& front = addCamera({0, 0, -5}, Color::red());
    off.frame();
    EXPECT_EQ(off.pixel(2, 2), Red); // equal depth: created later draws later

    // With the later camera off, the green of the earlier one is no longer painted over.
    front.setEnabled(false);
    off.frame();
    EXPECT_EQ(off.pixel(2, 2), Green);

    // Off and on again (as a camera refresh does) keeps the creation order.
    back.setEnabled(false);
    back.setEnabled(true);
    front.setEnabled(true);
    off.frame();
    EXPECT_EQ(off.pixel(2, 2), Red);
}

// To cover 320x240 the picture is scaled to 480x240 and loses 80 pixels on each side. The seam
// between red and green stays at x = 160.
TEST(Render, BackgroundTextureCoversTheViewportBehindTheScene) {
    Offscreen off;
    Camera& cam = addCamera();
    // 2:1 picture, left half red, right half green, on a 4:3 viewport: the sides are cropped.
    auto picture = Texture::create(4, 2, PixelFormat::RGB24, false);
    // Point filtering keeps the texels pure, so exact colours can be expected.
    picture->setFilterMode(Filter::Point);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            picture->setPixel(x, y, x < 2 ? Color::red() : Color::green());
    cam.setBackgroundTexture(picture);
    addQuad({0, 0, 0}, Color::blue(), 0.5f);
    off.frame();
    EXPECT_EQ(off.pixel(10, 120), Red);
    EXPECT_EQ(off.pixel(310, 120), Green);
    EXPECT_EQ(off.pixel(160, 120), Blue); // the 3D content stands in front
    // Not one pixel of the clear colour is left, so the picture reaches every edge.
    EXPECT_EQ(off.count(off.whole(), Grey), 0);
}

// A camera picture (RGB rows top to bottom) drawn at 80 times its size takes the filtered path:
// every pixel is the bilinear mix of the picture's pixels that a texture filter would give, the
// picture is redrawn when new pixels come at the same address, and what is drawn over it still
// blends.
TEST(Render, ACameraPictureDrawnLargerIsFilteredFromItsOwnPixelsAndBlendsUnderTheScene) {
    Offscreen off;
    Camera& cam = addCamera();
    constexpr int W = 4, H = 3;
    auto pixels = std::make_shared<std::vector<std::uint8_t>>(W * H * 3);
    auto fill = [&](int k) {
        for (int i = 0; i < W * H * 3; ++i)
            (*pixels)[std::size_t(i)] = std::uint8_t((i * 37 + k * 101) % 256);
    };
    // The value a bilinear filter gives at screen pixel (x, y), y from the bottom.
    auto expected = [&](int x, int y, int channel) {
        const float u = (x + 0.5f) / 320.f * W - 0.5f;
        const float v = (1 - (y + 0.5f) / 240.f) * H - 0.5f; // rows run top to bottom
        const int x0 = int(std::floor(u)), y0 = int(std::floor(v));
        const float fx = u - float(x0), fy = v - float(y0);
        auto at = [&](int px, int py) {
            px = std::clamp(px, 0, W - 1), py = std::clamp(py, 0, H - 1);
            return float((*pixels)[std::size_t((py * W + px) * 3 + channel)]);
        };
        const float top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * fx;
        const float bottom = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * fx;
        return top + (bottom - top) * fy;
    };
    for (int k = 0; k < 2; ++k) {
        fill(k);
        cam.setBackgroundPicture({pixels, pixels->data(), W, H, k});
        off.frame();
        int off1 = 0, worst = 0;
        for (int y = 0; y < 240; y += 3)
            for (int x = 0; x < 320; x += 3) {
                const Rgba8 c = off.pixel(x, y);
                const std::uint8_t got[3] = {c.r, c.g, c.b};
                for (int ch = 0; ch < 3; ++ch) {
                    const int d = int(std::lround(std::abs(got[ch] - expected(x, y, ch))));
                    worst = std::max(worst, d);
                    off1 += d > 1;
                }
                EXPECT_EQ(c.a, 255);
            }
        // Within 1: the GPU's rounding of the interpolated coordinates and of the result.
        EXPECT_EQ(off1, 0) << "picture " << k << ": off by up to " << worst;
    }
    // Half-transparent white over it: half of each.
    MeshView& veil = addQuad({0, 0, 0}, Color(1, 1, 1, 0.5f), 10);
    veil.commonMaterial()->setAlphaMode(AlphaMode::Blend);
    off.frame();
    for (int x : {10, 160, 300}) {
        const Rgba8 c = off.pixel(x, 120);
        EXPECT_NEAR(c.r, (expected(x, 120, 0) + 255) / 2, 2) << x;
        EXPECT_NEAR(c.b, (expected(x, 120, 2) + 255) / 2, 2) << x;
    }
}

// The first call of material() gives the renderer its own copy, and later calls return that same
// copy. From then on commonMaterial() returns it too, while other users of the shared material
// notice nothing.
TEST(Render, MaterialCopyLeavesTheSharedMaterialUnchanged) {
    Offscreen off;
    addCamera();
    MeshView& left = addQuad({-1.5f, 0, 0}, Color::white(), 1);
    MeshView& right = addQuad({1.5f, 0, 0}, Color::white(), 1);
    auto shared = left.commonMaterial();
    // Drops the material addQuad made for the right quad, so that both now use one object.
    right.setCommonMaterial(shared);

    auto own = right.material();
    own->setColor(Color::red());
    EXPECT_NE(own, shared);
    EXPECT_EQ(right.material(), own) << "the copy is made once";
    EXPECT_EQ(right.commonMaterial(), own);
    EXPECT_EQ(shared->color(), Color::white());
    EXPECT_EQ(left.commonMaterial(), shared);
    EXPECT_EQ(own->name(), shared->name());

    off.frame();
    const Camera& cam = *Camera::cameras().front();
    vec2 l = screenOf(cam, {-1.5f, 0, 0}), r = screenOf(cam, {1.5f, 0, 0});
    EXPECT_EQ(off.pixel(int(l.x), int(l.y)), (Rgba8{255, 255, 255, 255}));
    EXPECT_EQ(off.pixel(int(r.x), int(r.y)), Red);

    // Changing the shared material shows on the renderer that still uses it.
    shared->setColor(Color::blue());
    // Setting a common material again discards the renderer's own copy, so the blue reaches both
    // quads.
    right.setCommonMaterial(shared);
    EXPECT_FALSE(right.isOwnMaterial(0));
    off.frame();
    EXPECT_EQ(off.pixel(int(l.x), int(l.y)), Blue);
    EXPECT_EQ(off.pixel(int(r.x), int(r.y)), Blue);
}

// The quad is about 125 pixels wide, from x = 98 to 222, so x = 130 samples u near 0.26 and x =
// 190 near 0.74, one in each texel.
TEST(Render, MainTextureOffsetAndScaleMoveTheTexture) {
    Offscreen off;
    addCamera();
    MeshView& quad = addQuad({0, 0, 0}, Color::white(), 3);
    auto texture = Texture::create(2, 1, PixelFormat::RGBA32, false);
    texture->setFilterMode(Filter::Point);
    texture->setPixel(0, 0, Color::red());
    texture->setPixel(1, 0, Color::green());
    quad.commonMaterial()->setMainTexture(texture);
    off.frame();
    EXPECT_EQ(off.pixel(130, 120), Red);
    EXPECT_EQ(off.pixel(190, 120), Green);

    // Now u is 0.76 at x = 130, the green texel, and 1.24 at x = 190, which wraps to 0.24, the red
    // one.
    quad.material()->setMainTextureOffset({0.5f, 0}); // wraps around: the halves swap
    off.frame();
    EXPECT_EQ(off.pixel(130, 120), Green);
    EXPECT_EQ(off.pixel(190, 120), Red);

    // The offset must go back to zero first. With 0.5 left in, u at x = 190 would be 0.87 and show
    // green; without it, 0.37 shows red.
    quad.material()->setTextureOffset(Material::MainTex, {0, 0});
    quad.material()->setMainTextureScale({0.5f, 1}); // only the left texel, stretched
    off.frame();
    EXPECT_EQ(off.pixel(190, 120), Red);
}

// Back faces are culled, so from the centre a sphere is visible only if its triangles face
// inwards. The outward one lets the grey clear colour through.
TEST(Render, InwardSphereIsSeenFromInsideOutwardIsNot) {
    for (bool inward : {true, false}) {
        SCOPED_TRACE(inward ? "inward" : "outward");
        Offscreen off;
        addCamera({0, 0, 0});
        auto& o = SceneObject::create("Panorama");
        o.transform().setLocalScale(vec3(20));
        auto& r = o.add<MeshView>();
        r.setMesh(Mesh::sphere(32, 16, inward));
        auto m = Material::create();
        m->setColor(Color::blue());
        r.setCommonMaterial(m);
        off.frame();
        EXPECT_EQ(off.pixel(160, 120), inward ? Blue : Grey);
    }
}

TEST(Render, ReadPixelsIntoATextureThenEncode) {
    Offscreen off;
    addCamera();
    addQuad({0, 0, 0}, Color::red());
    off.frame();

    // As a photo of the screen: RGB24 with a mip chain, whole screen at (0, 0).
    Texture shot(Screen::width(), Screen::height(), PixelFormat::RGB24, true);
    ASSERT_TRUE(shot.readPixels({0, 0, Screen::width(), Screen::height()}, 0, 0));
    shot.apply();
    EXPECT_EQ(toColor32(shot.getPixel(160, 120)), Red);
    EXPECT_EQ(toColor32(shot.getPixel(3, 3)), Grey);

    // PNG is lossless, so the decoded pixels must equal the originals exactly, and without alpha
    // the format comes back as RGB24.
    auto back = Texture::decode(shot.encodeToPNG());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->format(), PixelFormat::RGB24);
    EXPECT_EQ(back->getPixels32(), shot.getPixels32());

    // Part of the screen into the corner of a smaller texture; what does not fit is clipped.
    Texture part(8, 8, PixelFormat::RGBA32, false);
    // The 16x16 source lies wholly on the red quad. Placed at (4, 4) of an 8x8 texture, only its
    // first 4x4 pixels fit.
    ASSERT_TRUE(part.readPixels({156, 116, 16, 16}, 4, 4));
    // Texels outside the copied part keep their initial transparent black.
    EXPECT_EQ(toColor32(part.getPixel(0, 0)), (Rgba8{0, 0, 0, 0}));
    EXPECT_EQ(toColor32(part.getPixel(5, 5)), Red);
    // Only the destination is clipped. A source reaching past the screen, here to x = 415 of 320,
    // makes the read fail.
    EXPECT_FALSE(part.readPixels({315, 235, 100, 100}, 0, 0)) << "partly off the screen";
}

TEST(Render, ResolutionAndOrientationResizeTheTarget) {
    Offscreen off(320, 240);
    addCamera({0, 0, -5}, Color::green());
    Screen::setOrientation(ScreenOrientation::Portrait);
    EXPECT_EQ(Screen::width(), 240);
    EXPECT_EQ(Screen::height(), 320);
    off.frame();
    // The last pixel of the 240x320 layout, whose row 319 would not exist in a target still 240
    // high.
    EXPECT_EQ(off.pixel(239, 319), Green);
    Screen::setOrientation(ScreenOrientation::LandscapeLeft);
    EXPECT_EQ(Screen::width(), 320);
    EXPECT_EQ(Screen::orientation(), ScreenOrientation::LandscapeLeft);

    Screen::setResolution(1080, 1920);
    // The frame is drawn before the renderer's size is checked, since the new resolution has to
    // reach its target.
    off.frame();
    EXPECT_EQ(off.render.width(), 1080);
    EXPECT_EQ(off.pixel(1079, 1919), Green);

    // Only checks that the setting reads back.
    Screen::setSleepTimeout(SleepTimeout::NeverSleep);
    EXPECT_EQ(Screen::sleepTimeout(), SleepTimeout::NeverSleep);
    Screen::setSleepTimeout(SleepTimeout::SystemSetting);
    EXPECT_EQ(Screen::sleepTimeout(), SleepTimeout::SystemSetting);
}

// Mesh and texture live outside the loop and outlast the first renderer. GL objects belong to
// their context, so the second round must create them anew, not reuse old handles.
TEST(Render, ResourcesSurviveAnotherRenderer) {
    // A mesh and texture drawn under one context are drawn again under the next.
    auto texture = Texture::create(1, 1, PixelFormat::RGBA32, false);
    texture->setPixel(0, 0, Color::green());
    auto mesh = Mesh::quad();
    for (int round = 0; round < 2; ++round) {
        Offscreen off;
        addCamera();
        // White leaves the texture's colour unchanged, so green proves the texture was really
        // sampled.
        MeshView& quad = addQuad({0, 0, 0}, Color::white());
        quad.setMesh(mesh);
        quad.commonMaterial()->setMainTexture(texture);
        off.frame();
        EXPECT_EQ(off.pixel(160, 120), Green) << "round " << round;
    }
}
