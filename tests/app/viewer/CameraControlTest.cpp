// Touch-drag control of the panorama camera and touch control of a shown model.
#include "app/viewer/CameraControl.h"
#include "engine/core/Runtime.h"
#include "engine/input/InputSystem.h"
#include "engine/input/ScriptedInput.h"
#include "engine/render/Screen.h"
#include "engine/ui/Image.h"
#include "engine/ui/PointerRouter.h"
#include "engine/ui/UiScene.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace varnelar;
using engine::SceneObject;
using engine::vec2;
using engine::vec3;
namespace math = engine::math;

namespace {

// Feeds scripted finger frames through an input system into a manually clocked runtime, then reads
// the transforms they leave behind. The base fixture fixes the screen at 400 by 800 and attaches
// the input before a derived fixture creates its objects. One derived fixture adds a camera below
// a parent, the other a scaled and turned model next to a UI bar. A test scripts its frames first
// and then steps the runtime, and the pose is checked after those steps.
struct Touches : ::testing::Test {
    engine::Runtime rt{std::make_unique<engine::ManualClock>()};
    engine::InputSystem input;
    engine::ScriptedInput& script = input.addSource<engine::ScriptedInput>();
    Touches() {
        engine::Screen::setResolution(400, 800);
        input.attach(rt);
    }
    void run(int frames) { rt.step(frames); }
};

struct Drag : Touches {
    SceneObject* parent = nullptr;
    CameraControl* control = nullptr;
    Drag() {
        // A drag is split over two objects: the horizontal part turns this parent, the vertical
        // part tilts the camera below it. Each rotation therefore stays about one axis and can be
        // read from one quaternion component.
        parent = &SceneObject::create("Parent");
        control = &SceneObject::create("Camera", parent->transform()).add<CameraControl>();
        rt.step();
    }
    // Degrees of a rotation about one axis, read from its quaternion.
    static float degrees(float component) { return 2 * std::asin(std::abs(component)) * 57.29578f; }
    // The absolute value in degrees() drops the sign, so these two give the size of a turn and not
    // its direction.
    float yaw() const { return degrees(parent->transform().localRotation().y); }
    float tilt() const { return degrees(control->transform().localRotation().x); }
    // A finger down at `from`, then one move per offset, then up.
    void drag(vec2 from, std::vector<vec2> steps, int finger = 0) {
        script.press(from, finger).nextFrame();
        vec2 at = from;
        for (vec2 s : steps) {
            at += s;
            script.move(at, finger).nextFrame();
        }
        script.release(at, finger).nextFrame();
        // One frame each for the press, the moves and the release, plus one spare so that the
        // release has been handled before the checks.
        run(static_cast<int>(steps.size()) + 3);
    }
};

} // namespace

TEST_F(Drag, TheFirstMovedFrameTurnsNothingThenDragsTurnAndTilt) {
    drag({200, 400}, {{-20, 0}, {-20, 0}, {0, 10}});
    // Only the second 20 px step turns the parent: 20 / 1.04 × 1/60 × 5.
    EXPECT_NEAR(yaw(), 20 / 1.04f / 60 * 5, 1e-3f);
    // The vertical step has the same scale as the horizontal one: 10 / 1.04 / 60 × 5 is about 0.80
    // degrees, against 1.60 for 20 px.
    EXPECT_NEAR(tilt(), 10 / 1.04f / 60 * 5, 1e-3f);
    // The flag is static and so outlives this camera; left set, it would carry over into the next
    // drag.
    EXPECT_FALSE(CameraControl::Touchboolean) << "the ended phase ends the drag";
}

TEST_F(Drag, SmallHorizontalMovesDoNotTurnButSmallVerticalOnesTilt) {
    // A 1 px sideways step stays below the turning threshold and must give exactly zero, while 1
    // px of height still tilts by about 0.08 degrees.
    drag({200, 400}, {{1, 0}, {1, 0}, {0, 1}});
    EXPECT_EQ(yaw(), 0);
    EXPECT_NEAR(tilt(), 1 / 1.04f / 60 * 5, 1e-4f);
}

TEST_F(Drag, NoFingersTwoFingersOrGyroOnIgnoreTheDrag) {
    script.press({100, 100}, 0).press({300, 300}, 1).nextFrame();
    script.move({150, 200}, 0).move({300, 400}, 1).nextFrame().move({200, 300}, 0).nextFrame();
    run(4);
    EXPECT_EQ(yaw(), 0);
    EXPECT_EQ(tilt(), 0);
    // Both fingers go up first, so that the next drag is a true one-finger drag and only the gyro
    // flag can stop it.
    script.release(0).release(1).nextFrame();
    run(2);
    control->gyroBool = true;
    drag({200, 400}, {{-50, 50}, {-50, 50}});
    EXPECT_EQ(yaw(), 0);
    EXPECT_EQ(tilt(), 0);
}

TEST_F(Drag, TiltStopsExactlyAtTheLimits) {
    // The limits are values of the quaternion's x component, not degrees, which is why they are
    // compared with localRotation().x below.
    const struct {
        float dy;
        float limit;
    } cases[] = {{60, CameraControl::TiltUp}, {-60, CameraControl::TiltDown}};
    for (const auto& c : cases) {
        // Back to level, so the second case does not start from the limit the first one reached.
        control->transform().setLocalRotation(math::Identity);
        // Each 60 px step is worth about 4.8 degrees, so 40 of them ask for far more than a half
        // circle's tilt range and must run into the limit.
        drag({200, 400}, std::vector<vec2>(40, {0, c.dy}));
        EXPECT_FLOAT_EQ(control->transform().localRotation().x, c.limit);
        EXPECT_FLOAT_EQ(control->rotateCam, c.limit);
        const auto q = control->transform().localRotation();
        // Clamping x alone would leave a quaternion of the wrong length, so w has to be adjusted
        // along with it.
        EXPECT_NEAR(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z, 1, 1e-5f) << "a unit rotation";
    }
}

namespace {

struct Model : Touches {
    ControllerModels* model = nullptr;
    Model() {
        SceneObject::create("Router").add<engine::PointerRouter>();
        // The bar covers y from 700 to 800 over the full width; touches at y 750 count as over UI,
        // those at y 300 do not.
        auto& root = testing_support::pixelUiRoot();
        testing_support::image(root.sceneObject(), "Bar", {0, 700}, {400, 100});
        model = &SceneObject::create("Fish").add<ControllerModels>();
        model->transform().setLocalScale({2, 2, 2});
        model->transform().setLocalEuler({0, 30, 0});
        // Switching off and on makes enabling run again after the pose was changed. Without it the
        // model would keep scale 2 and its 30 degree turn.
        model->sceneObject().setActive(false);
        model->sceneObject().setActive(true);
    }
    float scale() const { return model->transform().localScale().x; }
};

} // namespace

TEST_F(Model, EnablingResetsThePose) {
    EXPECT_EQ(model->transform().localScale(), vec3(1));
    EXPECT_EQ(model->transform().localRotation(), math::Identity);
}

TEST_F(Model, PinchScalesWithinLimitsUnlessThePointerIsOverUi) {
    // k = 400 / 20 = 20 px per unit; fingers 200 px further apart: +10, clamped to 3.
    script.press({100, 300}, 0).press({300, 300}, 1).nextFrame();
    script.move({0, 300}, 0).move({400, 300}, 1).nextFrame();
    run(3);
    EXPECT_FLOAT_EQ(scale(), 3);
    // Lifting both fingers ends the pinch, so the next one measures from its own starting
    // distance.
    script.release(0).release(1).nextFrame();
    run(2);

    // The same spread with the pointer (finger 0) over the bar: no limit.
    model->transform().setLocalScale(vec3(1));
    script.press({100, 750}, 0).press({300, 750}, 1).nextFrame();
    script.move({0, 750}, 0).move({400, 750}, 1).nextFrame();
    run(3);
    // The distance again grows from 200 to 400 px: 1 + 200 / 20 = 11, this time unclamped.
    EXPECT_FLOAT_EQ(scale(), 11);
}

TEST_F(Model, OneFingerTurnsExceptOverUi) {
    script.press({200, 300}).nextFrame().move({220, 300}).nextFrame().release().nextFrame();
    run(4);
    EXPECT_NEAR(math::euler(model->transform().localRotation()).y, 350, 1e-3f) << "-(20 × 0.5)";
    // An exact identity to start from, so that the comparison below detects even a tiny turn over
    // the bar.
    model->transform().setLocalRotation(math::Identity);
    script.press({200, 750}).nextFrame().move({220, 750}).nextFrame().release().nextFrame();
    run(4);
    EXPECT_EQ(model->transform().localRotation(), math::Identity);
}
