// The animation state machine: transitions on conditions, blends, cross-fades and clip events,
// stepped by the runtime's animation stage with a manual clock.
#include "engine/animation/Animator.h"
#include "engine/animation/ClipEventReceiver.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace engine;

namespace {

// A clip that holds the "bone" child's x at `x` (two equal keys over `duration`), or runs it
// from 0 to `x` when `ramp`.
std::shared_ptr<AnimationClip> clipX(const std::string& name, float x, float duration = 1,
                                     bool ramp = false) {
    // The path lists child indices from the animated object, so {0} reaches the first child. The
    // fixture therefore must not create another child of the fish ahead of the bone.
    auto clip = std::make_shared<AnimationClip>(name);
    ClipChannel c;
    c.path = {0};
    c.times = {0, duration};
    // Only the first key depends on `ramp`: clipX("eat", 5) keys 5 and 5, while clipX("eat", 5, 1,
    // true) keys 0 and 5. A held clip makes x() tell which clip plays, a ramp makes it tell how
    // far the clip has run.
    c.values = {vec4(ramp ? 0 : x, 0, 0, 0), vec4(x, 0, 0, 0)};
    clip->addChannel(c);
    return clip;
}

// Receives the clip events. Each name given to eventMethod must match the "method" text of an
// event in the JSON, since the call is found by that name.
struct Counter : BehaviourComponent<Counter>, ClipEventReceiver {
    Counter() {
        eventMethod("Bite", &Counter::bite);
        eventMethod("Done", &Counter::done);
    }
    void bite() { ++bites; }
    void done() { ++dones; }
    // Running totals. A test that counts over a later stretch sets them back to 0 first.
    int bites = 0, dones = 0;
};

// One fish with a single bone, an animator and an event counter, stepped 0.1 s per frame unless a
// test changes the clock. The scene objects are created in the constructor body, when the runtime
// already exists. The raw pointers do not own what they point to.
class AnimatorTest : public ::testing::Test {
protected:
    AnimatorTest() : runtime(std::make_unique<ManualClock>(0.1)) {
        root = &SceneObject::create("fish");
        bone = &SceneObject::create("bone", root->transform());
        counter = &root->add<Counter>();
        animator = &root->add<Animator>();
    }

    // Parses the machine and hands it to the animator with its clips, whose names must be those
    // the JSON uses. A failed ASSERT here leaves only this helper, not the calling test, which
    // then runs on without a controller.
    void use(const std::string& json, std::vector<std::shared_ptr<AnimationClip>> clips) {
        std::string error;
        auto c = StateGraph::fromJson(json, &error);
        ASSERT_TRUE(c) << error;
        animator->setController(std::make_shared<StateGraph>(*c));
        for (auto& clip : clips)
            animator->addClip(clip);
    }
    float x() const { return bone->transform().localPosition().x; }

    Runtime runtime;
    SceneObject* root;
    SceneObject* bone;
    Counter* counter;
    Animator* animator;
};

// The machine starts in "idle", its first state. "*" lets the eat transition leave from whatever
// state is current, and it needs both of its conditions together. Every duration is 0, so a state
// change shows in the pose at once, with no mix of two clips.
const char* EatMachine = R"({
  "parameters": [{"name": "action", "type": "trigger"}, {"name": "action_type", "type": "int"},
                 {"name": "speed", "type": "float"}, {"name": "hungry", "type": "bool"}],
  "states": [{"name": "idle", "clip": "idle"}, {"name": "eat", "clip": "eat", "loop": false},
             {"name": "swim", "clip": "swim"}],
  "transitions": [
    {"from": "*", "to": "eat", "duration": 0,
     "conditions": [{"parameter": "action", "mode": "trigger"},
                    {"parameter": "action_type", "mode": "equals", "value": 2}]},
    {"from": "eat", "to": "idle", "duration": 0, "exitTime": 1},
    {"from": "idle", "to": "swim", "duration": 0,
     "conditions": [{"parameter": "speed", "mode": "greater", "value": 0.5},
                    {"parameter": "hungry", "mode": "false"}]},
    {"from": "swim", "to": "idle", "duration": 0,
     "conditions": [{"parameter": "speed", "mode": "less", "value": 0.5}]}],
  "events": [{"clip": "eat", "time": 0.45, "method": "Bite"},
             {"clip": "eat", "time": 1.0, "method": "Done"}]
})";

} // namespace

// Walks one animator through the whole eat machine. The steps build on each other: the trigger
// left pending by the first part is the one used up in the second.
TEST_F(AnimatorTest, ATriggerFiresItsTransitionOnceAndOnlyWithItsOtherConditions) {
    use(EatMachine, {clipX("idle", 0), clipX("eat", 5), clipX("swim", 9)});
    runtime.step();
    EXPECT_EQ(animator->currentState(), "idle");

    animator->setInteger("action_type", 1);
    animator->fireTrigger("action");
    runtime.step(3);
    EXPECT_EQ(animator->currentState(), "idle") << "type 1 does not lead to eat";
    EXPECT_TRUE(animator->getBool("action")) << "an unused trigger stays set";

    animator->setInteger("action_type", 2);
    // The trigger is not fired again: the one from three frames earlier is still pending, and the
    // changed integer alone completes the conditions.
    runtime.step();
    EXPECT_EQ(animator->currentState(), "eat");
    EXPECT_FLOAT_EQ(x(), 5);
    EXPECT_FALSE(animator->getBool("action")) << "the transition used the trigger up";

    // The eat clip plays to its end and leaves by its exit time, once: no second entry.
    runtime.step(12);
    // Twelve frames are 1.2 s, enough for the 1 s eat clip to end and the exit transition to run.
    // The 20 further frames would show a second entry if the trigger had survived.
    EXPECT_EQ(animator->currentState(), "idle");
    runtime.step(20);
    EXPECT_EQ(animator->currentState(), "idle");
    EXPECT_EQ(counter->bites, 1);
    // The event at 1.0 lies exactly on the clip's end, where the state is also left, and must
    // still be called once.
    EXPECT_EQ(counter->dones, 1);

    // Float and bool conditions.
    animator->setFloat("speed", 1);
    // Speed 1 already meets "greater than 0.5", so only the bool holds the transition back.
    // Clearing it is then enough to reach "swim".
    animator->setBool("hungry", true);
    runtime.step();
    EXPECT_EQ(animator->currentState(), "idle");
    animator->setBool("hungry", false);
    runtime.step();
    EXPECT_EQ(animator->currentState(), "swim");
    animator->setFloat("speed", 0);
    runtime.step();
    EXPECT_EQ(animator->currentState(), "idle");
}

// Each clip holds a constant x, so the bone's x is the weighted mean of those constants and does
// not depend on how long a clip has played. One step per case is therefore enough.
TEST_F(AnimatorTest, BlendsWeightTheirClipsByTheParameters) {
    use(R"({"parameters": [{"name": "h", "type": "float"}, {"name": "v", "type": "float"},
                           {"name": "s", "type": "float"}],
            "states": [
              {"name": "swim", "blend": {"x": "h", "y": "v", "clips": [
                {"clip": "left", "at": [-1, 0]}, {"clip": "straight", "at": [0, 0]},
                {"clip": "right", "at": [1, 0]}, {"clip": "up", "at": [0, 1]}]}},
              {"name": "line", "blend": {"x": "s", "clips": [
                {"clip": "slow", "at": 0}, {"clip": "fast", "at": 2}]}}]})",
        {clipX("left", -1), clipX("straight", 0), clipX("right", 1), clipX("up", 10),
         clipX("slow", 0), clipX("fast", 8)});
    // Inverse squared distances: at (0.5, 0) straight and right weigh 4 each, left 4/9, up 0.8.
    struct Case {
        // Parameters and the x they should give. For (0.5, 0) the sum is (4 - 0.444 + 8) / 9.244 =
        // 1.25; for (-0.5, 0), where left and right swap weights, it is (-4 + 0.444 + 8) / 9.244,
        // about 0.48.
        float h, v, x;
    } cases[] = {
        {0, 0, 0}, // on a point: that clip alone
        {1, 0, 1}, // likewise
        {0.5f, 0, (4 * 0 + 4 * 1 - 4.0f / 9 + 0.8f * 10) / (8 + 4.0f / 9 + 0.8f)},
        {-0.5f, 0, (4 * 0 - 4 * 1 + 4.0f / 9 + 0.8f * 10) / (8 + 4.0f / 9 + 0.8f)},
    };
    for (auto& c : cases) {
        animator->setFloat("h", c.h);
        animator->setFloat("v", c.v);
        runtime.step();
        EXPECT_NEAR(x(), c.x, 1e-4f) << c.h << ", " << c.v;
    }
    // 1D: linear between neighbouring thresholds, clamped outside.
    ASSERT_TRUE(animator->play("line"));
    // Slow (0) sits at 0 and fast (8) at 2, so s = 0.5 is a quarter of the way and gives 2. 7 and
    // -3 fall outside and give the end clips' 8 and 0. The first element must name std::pair: the
    // bare braces after it take their type from there.
    for (auto [s, expected] : {std::pair{0.5f, 2.0f}, {1.0f, 4.0f}, {7.0f, 8.0f}, {-3.0f, 0.0f}}) {
        animator->setFloat("s", s);
        runtime.step();
        EXPECT_NEAR(x(), expected, 1e-4f) << "s = " << s;
    }
}

TEST_F(AnimatorTest, ACrossFadeMovesFromTheOldPoseToTheNew) {
    use(R"({"parameters": [{"name": "go", "type": "bool"}],
            "states": [{"name": "a", "clip": "a"}, {"name": "b", "clip": "b"}],
            "transitions": [{"from": "a", "to": "b", "duration": 0.4,
                             "conditions": [{"parameter": "go", "mode": "true"}]}]})",
        {clipX("a", 0), clipX("b", 10)});
    // Settles the animator in "a" before the condition is set, so that the fade has an old pose to
    // start from.
    runtime.step();
    animator->setBool("go", true);
    runtime.step(2); // 0.2 s of a 0.4 s fade
    EXPECT_TRUE(animator->inTransition());
    // Half of the fade has passed, so x is midway between 0 and 10. The frame that starts the
    // transition already counts towards it, otherwise two frames would give only a quarter.
    EXPECT_NEAR(x(), 5, 1e-3f);
    runtime.step(2);
    EXPECT_FALSE(animator->inTransition());
    EXPECT_NEAR(x(), 10, 1e-3f);
}

TEST_F(AnimatorTest, AnEventCallsItsMethodOncePerPassAlsoWhenAFrameStepsOverIt) {
    use(R"({"states": [{"name": "loop", "clip": "loop"}],
            "events": [{"clip": "loop", "time": 0.5, "method": "Bite"},
                       {"clip": "loop", "time": 0, "method": "Done"}]})",
        {clipX("loop", 1, 1, true)});
    // The cast holds because the fixture built the runtime with a ManualClock; with another clock
    // type it would be undefined behaviour.
    auto& clock = static_cast<ManualClock&>(runtime.clock());
    clock.setDelta(0.3);
    // Frames of 0.3 s: times 0.3, 0.6, 0.9, 1.2, 1.5, 1.8, 2.1 pass 0.5 at 0.6 and 1.5 only.
    runtime.step(7);
    EXPECT_EQ(counter->bites, 2);
    EXPECT_EQ(counter->dones, 3) << "time 0 counts at the start and at each wrap (1.0, 2.0)";
    // One long frame of 2.5 s (from 2.1 to 4.6) passes 2.5, 3.5 and 4.5.
    counter->bites = 0;
    // Moves the animator directly, without a frame of the runtime, so the clock's delta plays no
    // part. A single call must find the event in each loop it crosses, not just in the last.
    animator->advance(2.5f);
    EXPECT_EQ(counter->bites, 3);
    // The frame loop steps with its own frame time: 10 frames of 0.1 s pass 4.6 → 5.6 (5.5).
    counter->bites = 0;
    // The clip time carries on from the 4.6 s that advance() reached.
    clock.setDelta(0.1);
    runtime.step(10);
    EXPECT_EQ(counter->bites, 1);
}

// The clip lasts 0.2 s and ten frames make 1 s, so the event comes due five times, yet the missing
// method is reported only once.
TEST_F(AnimatorTest, AnEventNamingAnUnknownMethodWarnsOnce) {
    use(R"({"states": [{"name": "loop", "clip": "loop"}],
            "events": [{"clip": "loop", "time": 0.05, "method": "Sing"}]})",
        {clipX("loop", 1, 0.2f)});
    LogCapture log;
    runtime.step(10); // five passes
    // An ASSERT, because the next line indexes the first warning and must not run on an empty
    // list.
    ASSERT_EQ(log.warnings().size(), 1u);
    EXPECT_NE(log.warnings()[0].find("\"Sing\""), std::string::npos) << log.warnings()[0];
}

TEST_F(AnimatorTest, CopiesPlayOnTheirOwnAndCallTheirOwnComponents) {
    use(EatMachine, {clipX("idle", 0), clipX("eat", 5, 1, true), clipX("swim", 9)});
    runtime.step();
    // Copied after a step, so the source is an animator already running in "idle". The copy brings
    // its own bone, counter and animator, and only the copy gets the trigger.
    SceneObject& copy = copyObject(*root);
    auto* copyAnimator = copy.get<Animator>();
    auto* copyCounter = copy.get<Counter>();
    ASSERT_TRUE(copyAnimator && copyCounter);
    copyAnimator->setInteger("action_type", 2);
    copyAnimator->fireTrigger("action");
    // Long enough to pass the bite at 0.45 s but not to reach the end of the clip, so the copy is
    // still in "eat".
    runtime.step(6);
    EXPECT_EQ(copyAnimator->currentState(), "eat");
    EXPECT_EQ(animator->currentState(), "idle");
    EXPECT_EQ(copyCounter->bites, 1);
    EXPECT_EQ(counter->bites, 0);
    // The ramp from 0 to 5 over 1 s stands near 3 by now. The original's bone stays at 0, which
    // shows that the copy's clip moves the bone under its own root.
    EXPECT_GT(copy.transform().find("bone")->localPosition().x, 2);
    EXPECT_FLOAT_EQ(x(), 0);
}

TEST(StateGraph, RefusesMachinesThatDoNotHoldTogether) {
    // A faulty machine and a phrase its error must contain. Some cases lack more than one thing,
    // and the phrase fixes which is reported: the last has an empty clip list too, but the
    // complaint is about its int parameter, as a blend needs a float.
    struct Case {
        const char* json;
        const char* why;
    } cases[] = {
        {"[]", "not a JSON object"},
        {R"({"states": []})", "no states"},
        {R"({"states": [{"name": "a"}]})", "neither a clip nor a blend"},
        {R"({"states": [{"name": "a", "clip": "a"}], "transitions": [{"from": "a", "to": "b"}]})",
         "unknown state"},
        {R"({"states": [{"name": "a", "clip": "a"}], "transitions": [{"to": "a",
             "conditions": [{"parameter": "p", "mode": "true"}]}]})",
         "undeclared parameter"},
        {R"({"parameters": [{"name": "p", "type": "text"}], "states": [{"name": "a", "clip": "a"}]})",
         "parameter type"},
        {R"({"parameters": [{"name": "p", "type": "int"}], "states": [{"name": "a",
             "blend": {"x": "p", "clips": []}}]})",
         "no float parameter"},
    };
    for (auto& c : cases) {
        std::string error;
        EXPECT_FALSE(StateGraph::fromJson(c.json, &error)) << c.json;
        // Looks for the phrase anywhere in the message, so the words around it may change freely.
        EXPECT_NE(error.find(c.why), std::string::npos) << c.json << " → " << error;
    }
}
