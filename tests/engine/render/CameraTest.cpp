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
