/*
 * Checks that scripted touch, mouse, key and scroll events show up in the static Input calls with
 * the right state on each poll. A test queues events on a ScriptedInput, where nextFrame() marks
 * the end of what one poll takes in, then calls poll() and reads Input. The order matters: queue,
 * poll, read, since the state changes only with a poll. The last test drives the polls from
 * Runtime::step() instead and records what a component sees.
 */
#include "engine/input/Input.h"
#include "engine/core/Runtime.h"
#include "engine/input/InputSystem.h"
#include "engine/input/ScriptedInput.h"

#include <gtest/gtest.h>

#include <optional>

using namespace engine;

namespace {

struct InputFixture : ::testing::Test {
    InputSystem input;
    // Must stay declared after `input`, because its initialiser calls into that member.
    ScriptedInput& script = input.addSource<ScriptedInput>();

    // Looks a touch up by finger, as its place in Input::touches() depends on which fingers are
    // down. Gives a copy, or nullopt when the finger is not listed.
    std::optional<Touch> touch(int finger) const {
        for (const Touch& t : Input::touches())
            if (t.finger == finger) return t;
        return std::nullopt;
    }
};

// Sees the input from update(), as app code does.
class Watcher : public BehaviourComponent<Watcher> {
public:
    std::vector<int> touchCounts;
    std::vector<bool> returnDown;

protected:
    void onFrame() override {
        touchCounts.push_back(Input::touchCount());
        returnDown.push_back(Input::keyPressed(Key::Return));
    }
};

} // namespace

TEST_F(InputFixture, TouchPhasesFollowTheFinger) {
    // Three nextFrame() marks make four polls: press, nothing, move, release. The empty one yields
    // Stationary, and the move from (10, 20) to (15, 30) yields the delta (5, 10).
    script.press({10, 20}).nextFrame().nextFrame().move({15, 30}).nextFrame().release({15, 30});
    struct Frame {
        TouchState phase;
        vec2 position, delta;
    } expected[] = {
        {TouchState::Began, {10, 20}, {0, 0}},
        {TouchState::Stationary, {10, 20}, {0, 0}},
        {TouchState::Moved, {15, 30}, {5, 10}},
        {TouchState::Ended, {15, 30}, {0, 0}},
    };
    for (const auto& f : expected) {
        input.poll();
        ASSERT_EQ(Input::touchCount(), 1);
        Touch t = Input::touch(0);
        EXPECT_EQ(t.phase, f.phase);
        EXPECT_EQ(t.position, f.position);
        EXPECT_EQ(t.deltaPosition, f.delta);
        EXPECT_EQ(t.pressPosition, vec2(10, 20));
    }
    // An ended touch is listed for one poll, so it is gone by the fifth.
    input.poll();
    EXPECT_EQ(Input::touchCount(), 0);
    EXPECT_TRUE(script.finished());
}

TEST_F(InputFixture, PressAndReleaseInOnePollAreSeenOverTwoFrames) {
    // A release cannot share a poll with its own press, or the Began phase would be lost. The
    // first poll takes the press and the move, so the touch begins at (2, 2), and stops at the
    // release. Finger 1 is queued behind it and waits too, which keeps the events in order.
    script.press({1, 1}).move({2, 2}).release({3, 3}).press({4, 4}, 1);
    input.poll();
    ASSERT_TRUE(touch(0));
    EXPECT_EQ(touch(0)->phase, TouchState::Began);
    EXPECT_EQ(touch(0)->position, vec2(2, 2));
    EXPECT_FALSE(touch(1)) << "events after the deferred one wait with it";
    EXPECT_TRUE(Input::buttonPressed(0));

    input.poll();
    EXPECT_EQ(touch(0)->phase, TouchState::Ended);
    EXPECT_EQ(touch(0)->position, vec2(3, 3));
    EXPECT_EQ(touch(1)->phase, TouchState::Began);
    EXPECT_TRUE(Input::buttonReleased(0));
    EXPECT_FALSE(Input::buttonHeld(0));
}

TEST_F(InputFixture, PrimaryFingerIsTheMouseOtherFingersAreNot) {
    // Calls without a finger number mean finger 0, the one that drives the mouse. Finger 1 goes
    // down first here, to show that being first does not make a finger primary.
    script.hover({50, 60})
        .nextFrame()
        .press({5, 5}, 1)
        .nextFrame()
        .press({7, 8})
        .nextFrame()
        .release();
    input.poll();
    EXPECT_EQ(Input::mousePosition(), vec2(50, 60));
    EXPECT_EQ(Input::touchCount(), 0) << "hovering is no touch";
    input.poll();
    EXPECT_FALSE(Input::buttonHeld(0));
    EXPECT_EQ(Input::mousePosition(), vec2(50, 60));
    input.poll();
    EXPECT_TRUE(Input::buttonPressed(0));
    EXPECT_TRUE(Input::buttonHeld(0));
    EXPECT_EQ(Input::mousePosition(), vec2(7, 8));
    EXPECT_EQ(Input::touchCount(), 2);
    EXPECT_EQ(Input::touch(0).finger, 1) << "in the order the fingers went down";
    input.poll();
    EXPECT_TRUE(Input::buttonReleased(0));
    input.poll();
    EXPECT_FALSE(Input::buttonReleased(0));
    // Finger 0 has left the list; finger 1 was never released and remains.
    EXPECT_EQ(Input::touchCount(), 1);
}

TEST_F(InputFixture, KeysAndOtherMouseButtonsGoDownHoldAndUp) {
    script.keyDown(Key::Return)
        .mouseButtonDown(1)
        .nextFrame()
        .nextFrame()
        .keyUp(Key::Return)
        .mouseButtonUp(1);
    struct Frame {
        bool down, held, up;
    } expected[] = {
        {true, true, false}, {false, true, false}, {false, false, true}, {false, false, false}};
    for (const auto& f : expected) {
        // Pressed and released each hold for one poll, and held is already false in the poll that
        // reports the release.
        input.poll();
        EXPECT_EQ(Input::keyPressed(Key::Return), f.down);
        EXPECT_EQ(Input::keyHeld("return"), f.held);
        EXPECT_EQ(Input::keyReleased("return"), f.up);
        EXPECT_EQ(Input::buttonPressed(1), f.down);
        EXPECT_EQ(Input::buttonHeld(1), f.held);
        EXPECT_EQ(Input::buttonReleased(1), f.up);
        EXPECT_EQ(Input::anyKeyHeld(), f.held);
    }
    EXPECT_FALSE(Input::keyHeld("no such key"));
}

TEST_F(InputFixture, ScrollAndCancel) {
    // Both scrolls fall in one poll and add up: 1 + 2 = 3. The next poll starts again from zero.
    script.scroll({0, 1}).scroll({0, 2}).press({3, 3}).nextFrame().cancel();
    input.poll();
    EXPECT_EQ(Input::mouseScrollDelta(), vec2(0, 3));
    input.poll();
    EXPECT_EQ(Input::mouseScrollDelta(), vec2(0, 0));
    EXPECT_EQ(Input::touch(0).phase, TouchState::Canceled);
}

TEST(Key, NamesRoundTrip) {
    // Starts at 1, leaving out the value 0, and stops before Count, which is no key.
    for (int k = 1; k < static_cast<int>(Key::Count); ++k) {
        auto key = static_cast<Key>(k);
        EXPECT_EQ(keyFromName(keyName(key)), key) << keyName(key);
    }
    EXPECT_EQ(keyFromName("return"), Key::Return);
    EXPECT_EQ(keyFromName("z"), Key::Z);
    // Names are matched by case; an unknown one gives Key::None.
    EXPECT_EQ(keyFromName("Return"), Key::None);
}

TEST(Input, WithoutAnInputSystemNothingIsPressed) {
    EXPECT_EQ(Input::touchCount(), 0);
    EXPECT_TRUE(Input::touches().empty());
    EXPECT_FALSE(Input::buttonHeld(0));
    EXPECT_FALSE(Input::keyPressed(Key::Escape));
}

TEST(Input, AttachedInputIsPolledBeforeUpdate) {
    Runtime runtime(std::make_unique<ManualClock>());
    InputSystem input;
    auto& script = input.addSource<ScriptedInput>();
    input.attach(runtime);
    auto& watcher = SceneObject::create("Watcher").add<Watcher>();
    runtime.step(); // start() runs in the frame after the component was added
    script.press({1, 1}).keyDown(Key::Return).nextFrame().release().keyUp(Key::Return);
    runtime.step(3);
    // One entry per step, 1 + 3 in all. The released touch still counts in its Ended frame, hence
    // the second 1, while the key press shows in a single frame.
    EXPECT_EQ(watcher.touchCounts, (std::vector<int>{0, 1, 1, 0}));
    EXPECT_EQ(watcher.returnDown, (std::vector<bool>{false, true, false, false}));
    input.detach();
    script.press({2, 2});
    runtime.step();
    EXPECT_EQ(watcher.touchCounts.back(), 0) << "detached: no more polls";
}
