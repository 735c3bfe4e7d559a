// Rotation sources: scripted, recorded and from the keyboard, and the two ways of reading them.
#include "engine/core/Runtime.h"
#include "engine/input/InputSystem.h"
#include "engine/input/ScriptedInput.h"
#include "engine/sensors/DeviceRotation.h"
#include "engine/sensors/LookControls.h"
#include "engine/sensors/MotionFile.h"
#include "engine/sensors/ScriptedRotation.h"

#include <gtest/gtest.h>

using namespace engine;

namespace {

// Compares by the angle between the rotations, not component by component, so rounding in chained
// quaternion products stays within the tolerance.
void expectSameRotation(quat a, quat b, const char* what = "") {
    EXPECT_NEAR(math::angle(a, b), 0, 0.05f) << what;
}

// The manual clock moves 0.25 s a step, so rt.step(4) is exactly one second and expected angles
// can be worked out by hand. DeviceRotation keeps its source in static state; the destructor
// clears it so that no test inherits another's source, and does so while rt, a member, still
// exists.
struct Sensors : ::testing::Test {
    Runtime rt{std::make_unique<ManualClock>(0.25)};
    ~Sensors() override { DeviceRotation::setSource(nullptr); }
};

} // namespace

TEST_F(Sensors, BothReadingsOfOneSourceGiveTheSameView) {
    EXPECT_EQ(DeviceRotation::fusedRotation(), math::Identity) << "no source: lying still";
    EXPECT_FALSE(DeviceRotation::gyroscopeAvailable());

    auto& scripted = DeviceRotation::use<ScriptedRotation>();
    const quat turned = math::euler(20, 35, -10);
    scripted.set(turned);
    EXPECT_EQ(DeviceRotation::fusedRotation(), math::Identity) << "identity before activation";
    DeviceRotation::activate();
    expectSameRotation(DeviceRotation::fusedRotation(), turned);
    expectSameRotation(DeviceRotation::correctedAttitude(DeviceRotation::attitude()), turned,
                       "the viewer's correction undoes the attitude frame");
    // Worked example: lying still, the attitude is the correction's inverse times Ez(180)⁻¹.
    expectSameRotation(
        DeviceRotation::attitudeFor(math::Identity),
        math::inverse(math::euler(0, 180, 0) * math::euler(90, 0, 0) * math::euler(0, 0, 180)) *
            math::inverse(math::euler(0, 0, 180)));
}

TEST_F(Sensors, ScriptedPathFollowsFrameTime) {
    // The false argument makes the source report no gyroscope, yet its rotation is still read
    // below.
    auto& scripted = DeviceRotation::use<ScriptedRotation>(false);
    EXPECT_FALSE(DeviceRotation::gyroscopeAvailable());
    scripted.follow([](float t) { return math::euler(0, 40 * t, 0); });
    DeviceRotation::activate();
    rt.step(4); // one second
    expectSameRotation(DeviceRotation::fusedRotation(), math::euler(0, 40, 0));
}

TEST_F(Sensors, RecordedOrientationsAreInterpolatedAndHeld) {
    std::string error;
    const quat q90 = math::euler(0, 90, 0);
    // The comment line and the column header are skipped. Five columns mean a time and a
    // quaternion; the six decimals of std::to_string are fine enough for the angle tolerance.
    const std::string csv = "# recorded on a phone\ntime_s,qx,qy,qz,qw\n0,0,0,0,1\n1," +
                            std::to_string(q90.x) + "," + std::to_string(q90.y) + "," +
                            std::to_string(q90.z) + "," + std::to_string(q90.w) + "\n";
    auto file = MotionFile::parse(csv, error);
    ASSERT_TRUE(file) << error;
    EXPECT_FLOAT_EQ(file->duration(), 1);
    expectSameRotation(file->at(0.5f), math::euler(0, 45, 0), "halfway");
    expectSameRotation(file->at(5), q90, "held after the end");
    expectSameRotation(file->at(-1), math::Identity, "before the start");

    auto& played = DeviceRotation::use<MotionFile>(std::move(*file));
    // Half a second passes before activation and must not count: the two later steps reach 0.5 s
    // and 45 degrees, where counting from here would reach 1 s and 90.
    rt.step(2);
    played.activate(); // times count from here
    rt.step(2);
    expectSameRotation(DeviceRotation::fusedRotation(), math::euler(0, 45, 0));
}

TEST_F(Sensors, RecordedRatesAreIntegratedAboutTheDevicesOwnAxes) {
    std::string error;
    // Turn right 90°/s for a second, then tip forward 45°/s for two.
    auto file = MotionFile::parse("0,0,90,0\n1,45,0,0\n3,0,0,0\n", error);
    ASSERT_TRUE(file) << error;
    // A rate holds from its own sample to the next, so half a second at 90°/s gives 45°; blending
    // towards the next sample's zero would give 33.75°.
    expectSameRotation(file->at(0.5f), math::euler(0, 45, 0));
    expectSameRotation(file->at(3), math::euler(90, 90, 0), "pitch about the turned x axis");
}

TEST_F(Sensors, BadMotionFilesNameTheLine) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"", "no samples"},
        {"0,0,0,0,1\n1,2,3\n", "line 2: expected time,qx,qy,qz,qw or time,gx,gy,gz"},
        {"0,0,0,1\n1,x,0,0\n", "line 2: not a list of numbers"},
        {"1,0,0,0,1\n0,0,0,0,1\n", "line 2: time goes backwards"},
        {"0,0,0,0,0\n", "line 1: zero quaternion"},
    };
    for (const auto& c : cases) {
        // A fresh string for each case keeps an earlier message from passing for this one.
        std::string error;
        EXPECT_FALSE(MotionFile::parse(c.text, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
    std::string error;
    EXPECT_FALSE(MotionFile::load("/nonexistent/motion.csv", error));
    EXPECT_EQ(error, "motion file /nonexistent/motion.csv: cannot be opened");
}

TEST_F(Sensors, ArrowKeysAndRightDragTurnTheView) {
    InputSystem input;
    auto& script = input.addSource<ScriptedInput>();
    input.attach(rt);
    auto& look = DeviceRotation::use<LookControls>();
    DeviceRotation::activate();
    // The key is held for four frames of 0.25 s, so the yaw of 90 below means 90 degrees per
    // second. The loop runs six frames so that the release is played too.
    script.keyDown(Key::RightArrow).nextFrame(4).keyUp(Key::RightArrow);
    for (int i = 0; i < 6; ++i) {
        rt.step();
        DeviceRotation::fusedRotation();
        DeviceRotation::fusedRotation(); // read twice a frame: counted once
    }
    EXPECT_FLOAT_EQ(look.yaw(), 90);

    // The jump to (100, 100) comes in the frame of the press and must not turn the view. Moving 40
    // right and 40 down then adds 10 degrees to both yaw and pitch, a quarter degree per unit; y
    // grows upwards, so 60 lies below 100.
    script.hover({100, 100})
        .mouseButtonDown(1)
        .nextFrame()
        .hover({140, 60})
        .nextFrame()
        .mouseButtonUp(1);
    for (int i = 0; i < 3; ++i) {
        rt.step();
        DeviceRotation::fusedRotation();
    }
    EXPECT_FLOAT_EQ(look.yaw(), 100);
    EXPECT_FLOAT_EQ(look.pitch(), 10) << "dragging down looks down";
    expectSameRotation(DeviceRotation::fusedRotation(), math::euler(10, 100, 0));
}
