// Camera maths and lookup; no GL needed.
#include "engine/render/Camera.h"
#include "engine/core/Runtime.h"
#include "engine/render/Screen.h"

#include <gtest/gtest.h>

using namespace engine;

namespace {

struct CameraFixture : ::testing::Test {
    Runtime runtime{std::make_unique<ManualClock>()};
    void SetUp() override { Screen::setResolution(400, 200); }
};

void expectNear(vec3 a, vec3 b, float eps = 1e-3f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

} // namespace

TEST_F(CameraFixture, ScreenAndWorldPointsConvertBothWays) {
    struct Case {
        const char* name;
        bool orthographic;
        vec3 position;
        vec3 euler;
    } cases[] = {
        {"perspective at origin", false, {0, 0, 0}, {0, 0, 0}},
        {"perspective turned", false, {1, 2, -3}, {10, 45, 0}},
        {"orthographic", true, {0, 1, -10}, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& o = SceneObject::create("Cam");
        o.transform().setPosition(c.position);
        o.transform().setEuler(c.euler);
        auto& cam = o.add<Camera>();
        cam.setOrthographic(c.orthographic);
        for (vec3 screen :
             {vec3(200, 100, 5), vec3(0, 0, 1), vec3(400, 200, 30), vec3(37, 150, 2)}) {
            vec3 world = cam.screenToWorldPoint(screen);
            expectNear(cam.worldToScreenPoint(world), screen);
            // The ray through a screen point passes through the world point under it.
            Ray ray = cam.rayThroughPixel(vec2(screen));
            vec3 toPoint = world - ray.origin;
            expectNear(glm::normalize(toPoint), ray.direction);
        }
        // The centre of the screen at depth d lies d straight ahead.
        expectNear(cam.screenToWorldPoint({200, 100, 4}),
                   c.position + o.transform().forward() * 4.0f);
        runtime.destroyNow(o);
    }
}

TEST_F(CameraFixture, RightOfScreenIsWorldRightAndTopIsUp) {
    auto& cam = SceneObject::create("Cam").add<Camera>();
    EXPECT_GT(cam.screenToWorldPoint({400, 100, 5}).x, 0);
    EXPECT_GT(cam.screenToWorldPoint({200, 200, 5}).y, 0);
    // A 60° vertical view: the top edge at distance 1 is tan 30° up.
    EXPECT_NEAR(cam.screenToWorldPoint({200, 200, 1}).y, std::tan(glm::radians(30.0f)), 1e-4f);
    EXPECT_FLOAT_EQ(cam.aspect(), 2.0f);
}

TEST_F(CameraFixture, MainIsTheFirstEnabledCameraTaggedMainCamera) {
    EXPECT_EQ(Camera::tagged("MainCamera"), nullptr);
    auto& plain = SceneObject::create("Plain").add<Camera>();
    EXPECT_EQ(Camera::tagged("MainCamera"), nullptr);
    auto& tagged = SceneObject::create("AR Camera");
    tagged.setTag("MainCamera");
    auto& main = tagged.add<Camera>();
    EXPECT_EQ(Camera::tagged("MainCamera"), &main);
    main.setEnabled(false);
    EXPECT_EQ(Camera::tagged("MainCamera"), nullptr);
    main.setEnabled(true);
    tagged.setActive(false);
    EXPECT_EQ(Camera::tagged("MainCamera"), nullptr);
    EXPECT_EQ(Camera::cameras(), std::vector<Camera*>{&plain});
}

TEST_F(CameraFixture, ViewportRectScalesWithTheScreen) {
    auto& cam = SceneObject::create("Left eye").add<Camera>();
    cam.setRect({0, 0, 0.5f, 1});
    EXPECT_EQ(cam.pixelRect(), (Rect{0, 0, 200, 200}));
    EXPECT_FLOAT_EQ(cam.aspect(), 1.0f);
    cam.setRect({0.5f, 0, 0.75f, 1}); // clipped to the screen
    EXPECT_EQ(cam.pixelRect(), (Rect{200, 0, 200, 200}));
}

// A picture lens: a scene point lands on the viewport where the background picture, drawn
// cropped around its centre to cover the viewport, shows the pixel the lens projects it to.
TEST_F(CameraFixture, APictureLensProjectsPointsOntoThePixelsItsPictureShows) {
    struct Case {
        const char* name;
        PictureLens lens;
        int screenW, screenH;
    } cases[] = {
        {"centred, same shape as the screen", {500, 500, 319.5f, 159.5f, 640, 320}, 400, 200},
        {"off-centre principal point", {600, 600, 380, 140, 640, 480}, 400, 200},
        {"off-centre, portrait screen", {900, 900, 250, 700, 720, 1280}, 300, 600},
        {"unequal focal lengths, taller screen", {700, 520, 300, 260, 640, 480}, 300, 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Screen::setResolution(c.screenW, c.screenH);
        auto& o = SceneObject::create("AR Camera");
        o.transform().setPosition({0.2f, -0.1f, 0.3f});
        o.transform().setEuler({-20, 15, 5});
        auto& cam = o.add<Camera>();
        cam.setPictureLens(c.lens);
        const PictureLens& k = c.lens;
        const float cover =
            std::max(float(c.screenW) / float(k.width), float(c.screenH) / float(k.height));
        for (vec3 local : {vec3(0, 0, 2), vec3(0.3f, -0.2f, 1.5f), vec3(-0.4f, 0.25f, 3),
                           vec3(0.05f, 0.3f, 0.8f)}) {
            // The lens's pixel (y down), then that pixel on the screen (y up from the bottom).
            const float u = k.fx * local.x / local.z + k.cx;
            const float v = k.fy * -local.y / local.z + k.cy;
            const vec2 expected(
                0.5f * float(c.screenW) + cover * (u + 0.5f - 0.5f * float(k.width)),
                0.5f * float(c.screenH) - cover * (v + 0.5f - 0.5f * float(k.height)));
            const vec3 world = o.transform().position() + o.transform().rotation() * local;
            const vec3 s = cam.worldToScreenPoint(world);
            EXPECT_NEAR(s.x, expected.x, 1e-2f) << local.x << " " << local.y;
            EXPECT_NEAR(s.y, expected.y, 1e-2f) << local.x << " " << local.y;
            EXPECT_NEAR(s.z, local.z, 1e-4f);
            // What the renderer draws with: the projection matrix, through clip space.
            const glm::vec4 clip =
                cam.projectionMatrix() * cam.worldToCameraMatrix() * glm::vec4(world, 1);
            EXPECT_NEAR((clip.x / clip.w + 1) * 0.5f * float(c.screenW), expected.x, 1e-2f);
            EXPECT_NEAR((clip.y / clip.w + 1) * 0.5f * float(c.screenH), expected.y, 1e-2f);
            EXPECT_GT(clip.z / clip.w, -1);
            EXPECT_LT(clip.z / clip.w, 1);
            // And back: the screen point at that distance is the scene point.
            expectNear(cam.screenToWorldPoint(s), world);
        }
        runtime.destroyNow(o);
    }
}

TEST_F(CameraFixture, APictureLensSetsTheFieldOfViewUntilOneIsSet) {
    auto& cam = SceneObject::create("Cam").add<Camera>();
    // The 400x200 screen shows all 640 columns of the picture and so 320 of its 480 rows.
    cam.setPictureLens(PictureLens{500, 500, 319.5f, 239.5f, 640, 480});
    EXPECT_NEAR(cam.fieldOfView(), 2 * glm::degrees(std::atan(160.0f / 500)), 1e-3f);
    cam.setFieldOfView(40);
    EXPECT_FALSE(cam.pictureLens());
    EXPECT_FLOAT_EQ(cam.fieldOfView(), 40);
    for (PictureLens bad :
         {PictureLens{0, 500, 1, 1, 640, 480}, PictureLens{500, 500, 1, 1, 0, 0}}) {
        cam.setPictureLens(bad);
        EXPECT_FALSE(cam.pictureLens());
        EXPECT_FLOAT_EQ(cam.fieldOfView(), 40);
    }
}
