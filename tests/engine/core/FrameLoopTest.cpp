/*
 * Pins down the order of one frame and what happens to components, hooks and routines that change
 * while it runs. Recorder components and stage hooks write into a shared Journal, which each test
 * clears after its setup so that the comparison covers only the frames of interest. The step
 * length given to makeRuntime decides how many physics steps fall into a frame: 0.02 gives one,
 * 0.005 none in the first few. Probe, Awaiter and Actor extend the recorder with endless routines,
 * awaited operations and actions run in the middle of a pass.
 */
#include "Recorder.h"

#include <gtest/gtest.h>

using namespace engine;
using testing_support::Journal;
using testing_support::makeRuntime;
using testing_support::Recorder;

namespace {

// Records hooks and both kinds of routine wait, so one frame shows the whole order.
class Probe : public BehaviourComponent<Probe, Recorder> {
public:
    using BehaviourComponent::BehaviourComponent;

protected:
    void beforeFirstFrame() override {
        note("beforeFirstFrame");
        startRoutine(nextFrameLoop());
        startRoutine(endOfFrameLoop());
    }
    // The wait comes before the note, so starting the routine records nothing. Started in the
    // first frame, it first notes in the second.
    Routine nextFrameLoop() {
        for (;;) {
            co_await wait::nextFrame();
            note("routine");
        }
    }
    // Unlike the next-frame wait, this one is already met in the frame that starts it, so the
    // first frame ends with an endOfFrame note.
    Routine endOfFrameLoop() {
        for (;;) {
            co_await wait::endOfFrame();
            note("endOfFrame");
        }
    }
};

} // namespace

TEST(FrameLoop, RunsHooksStagesAndRoutinesInTheDocumentedOrder) {
    Journal j;
    auto rt = makeRuntime(0.02); // exactly one fixed step per frame
    for (Stage s : {Stage::Poll, Stage::Tracking, Stage::Physics, Stage::Pointer, Stage::Animation,
                    Stage::Audio, Stage::Render, Stage::ReadBack}) {
        // The hooks index this table with int(s), so its entries must stay in the order of the
        // Stage values. Being static, it can be used in the lambda without a capture.
        static const char* names[] = {"Poll",      "Tracking", "Physics", "Pointer",
                                      "Animation", "Audio",    "Render",  "ReadBack"};
        rt->addHook(s, [&j, s] { j.push_back(std::string("stage:") + names[int(s)]); });
    }
    auto& obj = SceneObject::create("probe");
    obj.add<Probe>(&j, "p");
    EXPECT_EQ(j, (Journal{"p:onCreate", "p:onEnabled"})) << "creation hooks run at once";
    j.clear();

    // The first frame differs from later ones: it holds beforeFirstFrame and no routine note. Two
    // steps are thrown away so that the third shows the steady order.
    rt->step();
    rt->step();
    j.clear();
    rt->step();
    EXPECT_EQ(j,
              (Journal{"stage:Poll", "stage:Tracking", "p:onPhysicsStep", "stage:Physics",
                       "stage:Pointer", "p:onFrame", "p:routine", "stage:Animation", "p:afterFrame",
                       "stage:Audio", "stage:Render", "stage:ReadBack", "p:endOfFrame"}));
}

TEST(FrameLoop, FirstFrameStartsBeforeUpdateAndDisabledComponentsAreSkipped) {
    Journal j;
    auto rt = makeRuntime(0.005); // no fixed step in these frames
    auto& obj = SceneObject::create("o");
    auto& a = obj.add<Recorder>(&j, "a");
    auto& b = obj.add<Recorder>(&j, "b");
    b.setEnabled(false);
    j.clear();
    rt->step();
    EXPECT_EQ(j, (Journal{"a:beforeFirstFrame", "a:onFrame", "a:afterFrame"}));
    j.clear();
    // b was disabled before it ever ran, so its beforeFirstFrame is still owed and comes in the
    // next step. a has had its own and is simply left out.
    b.setEnabled(true);
    a.setEnabled(false);
    EXPECT_EQ(j, (Journal{"b:onEnabled", "a:onDisabled"}));
    j.clear();
    rt->step();
    EXPECT_EQ(j, (Journal{"b:beforeFirstFrame", "b:onFrame", "b:afterFrame"}));
}

TEST(FrameLoop, ComponentsOnInactiveObjectsAwakeWhenFirstActivated) {
    Journal j;
    auto rt = makeRuntime();
    auto& parent = SceneObject::create("parent");
    parent.setActive(false);
    auto& child = SceneObject::create("child", parent.transform());
    // The child sits under an inactive parent, so adding the component calls no hook. onCreate
    // waits for the first activation, and a later deactivation brings onDisabled alone.
    child.add<Recorder>(&j, "c");
    EXPECT_TRUE(j.empty());
    EXPECT_FALSE(child.isActiveInTree());
    parent.setActive(true);
    EXPECT_EQ(j, (Journal{"c:onCreate", "c:onEnabled"}));
    j.clear();
    parent.setActive(false);
    EXPECT_EQ(j, (Journal{"c:onDisabled"}));
}

TEST(FrameLoop, DestroyIsDeferredToTheEndOfTheFrameAndRefsThenReadEmpty) {
    Journal j;
    auto rt = makeRuntime(0.005);
    auto& obj = SceneObject::create("doomed");
    auto& child = SceneObject::create("child", obj.transform());
    child.add<Recorder>(&j, "c");
    Ref<SceneObject> ref(obj);
    Ref<Recorder> compRef(child.get<Recorder>());
    rt->step();
    j.clear();

    destroy(obj);
    EXPECT_TRUE(ref) << "still there until the frame ends";
    rt->step();
    // The object was marked before the step, yet its component gets the whole frame first.
    // onDisabled precedes onDestroyed, and destroying the parent takes the child along.
    EXPECT_EQ(j, (Journal{"c:onFrame", "c:afterFrame", "c:onDisabled", "c:onDestroyed"}));
    EXPECT_FALSE(ref);
    EXPECT_FALSE(compRef);
    EXPECT_EQ(rt->scenes().find("doomed"), nullptr);
}

TEST(FrameLoop, DestroyingOneComponentKeepsItsObject) {
    Journal j;
    auto rt = makeRuntime();
    auto& obj = SceneObject::create("o");
    auto& r = obj.add<Recorder>(&j, "r");
    Ref<Recorder> ref(r);
    destroy(r);
    rt->step();
    EXPECT_FALSE(ref);
    // Only the component goes: the object no longer offers it but is still found by name at the
    // same address.
    EXPECT_EQ(obj.get<Recorder>(), nullptr);
    EXPECT_EQ(rt->scenes().find("o"), &obj);
}

TEST(FrameLoop, ManualClockGivesExactTime) {
    auto rt = makeRuntime(0.25);
    rt->step(3);
    EXPECT_FLOAT_EQ(Time::frameTime(), 0.25f);
    EXPECT_FLOAT_EQ(Time::elapsed(), 0.75f);
    EXPECT_EQ(Time::frameNumber(), 3);
}

TEST(FrameLoop, FixedStepsFollowElapsedTime) {
    Journal j;
    auto rt = makeRuntime(0.05); // 2.5 fixed steps of 0.02 per frame
    SceneObject::create("o").add<Recorder>(&j, "r");
    // The half step left over from the first frame must carry into the second, giving 2 + 3 = 5.
    // Dropping the remainder each frame would give 4.
    rt->step(2); // 0.1 s → 5 steps
    EXPECT_EQ(std::count(j.begin(), j.end(), "r:onPhysicsStep"), 5);
}

TEST(FrameLoop, AHookMayRemoveItselfAndOthersWhileHooksRun) {
    auto rt = makeRuntime();
    std::vector<std::string> ran;
    int second = 0;
    // Both ids are captured by reference because neither is known when this lambda is built. They
    // are read only once step runs the hook, after both assignments.
    int first = rt->addHook(Stage::Render, [&] {
        ran.push_back("first");
        rt->removeHook(first);
        rt->removeHook(second);
    });
    second = rt->addHook(Stage::Render, [&] { ran.push_back("second"); });
    rt->step(2);
    // Removal takes effect within the running stage: second is skipped even in the first frame. An
    // Event differs here, as its raise finishes the handlers it started with.
    EXPECT_EQ(ran, std::vector<std::string>{"first"});
}

TEST(FrameLoop, FirstFrameHooksFollowTrackingAndPostedWorkFollowsRoutines) {
    Journal j;
    auto rt = makeRuntime(0.02);
    rt->addHook(Stage::Tracking, [&] { j.push_back("stage:Tracking"); });
    rt->addHook(Stage::Physics, [&] { j.push_back("stage:Physics"); });
    rt->addHook(Stage::Animation, [&] { j.push_back("stage:Animation"); });
    auto& obj = SceneObject::create("probe");
    obj.add<Probe>(&j, "p");
    // Work posted before the step waits for its place in the frame, after onFrame and ahead of the
    // Animation stage.
    rt->post([&] { j.push_back("posted"); });
    j.clear();
    rt->step();
    EXPECT_EQ(j,
              (Journal{"stage:Tracking", "p:beforeFirstFrame", "p:onPhysicsStep", "stage:Physics",
                       "p:onFrame", "posted", "stage:Animation", "p:afterFrame", "p:endOfFrame"}));
}

TEST(FrameLoop, ContentFoundAtTrackingRunsThatFrameAndContentEnabledLaterFromTheNext) {
    Journal j;
    auto rt = makeRuntime(0.005);
    auto& found = SceneObject::create("found");
    found.add<Recorder>(&j, "found");
    // The component was added while its object was active, so it has already had onCreate and
    // onEnabled. Activating it again therefore gives onEnabled alone, and the clear below drops
    // these setup entries.
    found.setActive(false);
    auto& later = SceneObject::create("later");
    later.add<Recorder>(&j, "later");
    later.setActive(false);
    int tracking = rt->addHook(Stage::Tracking, [&] { found.setActive(true); });
    // Pointer comes after the pass that calls beforeFirstFrame, so later is enabled too late for
    // this frame. It gets onEnabled now and its first onFrame in the next step.
    int pointer = rt->addHook(Stage::Pointer, [&] { later.setActive(true); });
    j.clear();
    rt->step();
    rt->removeHook(tracking);
    rt->removeHook(pointer);
    EXPECT_EQ(j, (Journal{"found:onEnabled", "found:beforeFirstFrame", "later:onEnabled",
                          "found:onFrame", "found:afterFrame"}));
    j.clear();
    rt->step();
    EXPECT_EQ(j, (Journal{"later:beforeFirstFrame", "found:onFrame", "later:onFrame",
                          "found:afterFrame", "later:afterFrame"}));
}

namespace {

// An operation finished by a hook, as the transfer loop finishes a web request at Stage::Poll.
template <bool AtPoll> struct Finishable {
    // This constant is what sets the two instantiations apart: with true, a routine awaiting the
    // operation directly is resumed right after the Poll stage, otherwise in the usual pass after
    // onFrame.
    static constexpr bool finishesAtPoll = AtPoll;
    bool done = false;
    bool isDone() const { return done; }
};

class Awaiter : public BehaviourComponent<Awaiter, Recorder> {
public:
    using BehaviourComponent::BehaviourComponent;
    // The operation is held by reference and must outlive the wait, while the label is taken by
    // value so that it lives in the coroutine's own frame.
    template <class Operation> Routine await(Operation& operation, std::string what) {
        co_await operation;
        note(what);
    }
    Routine awaitUntil(const Finishable<true>& operation) {
        // The wait sees just a condition, not the operation's type, so finishesAtPoll has no
        // effect and the routine resumes after onFrame.
        co_await wait::until([&] { return operation.isDone(); });
        note("until");
    }
};

} // namespace

TEST(FrameLoop, AnOperationThatFinishesAtThePollResumesItsRoutineRightAfterIt) {
    Journal j;
    auto rt = makeRuntime(0.001); // no fixed step in these frames
    Finishable<true> atPoll, atPollUntil;
    Finishable<false> other;
    auto& awaiter = SceneObject::create("a").add<Awaiter>(&j, "a");
    awaiter.startRoutine(awaiter.await(atPoll, "atPoll"));
    awaiter.startRoutine(awaiter.await(other, "other"));
    awaiter.startRoutine(awaiter.awaitUntil(atPollUntil));
    rt->addHook(Stage::Poll, [&] {
        j.push_back("poll " + std::to_string(Time::frameNumber()));
        // All three finish in the same hook call, so any difference in when their routines resume
        // comes from the way each one waits. step(2) covers frames 1 and 2, which leaves frame 3
        // for the journal under test.
        if (Time::frameNumber() == 3) atPoll.done = other.done = atPollUntil.done = true;
    });
    rt->addHook(Stage::Tracking, [&] { j.push_back("tracking"); });
    rt->step(2);
    j.clear();
    rt->step();
    // Only the flagged operation, awaited directly, skips ahead; the others keep their place.
    EXPECT_EQ(j, (Journal{"poll 3", "a:atPoll", "tracking", "a:onFrame", "a:other", "a:until",
                          "a:afterFrame"}));
    j.clear();
    rt->step();
    EXPECT_EQ(j, (Journal{"poll 4", "tracking", "a:onFrame", "a:afterFrame"})) << "once each";
}

TEST(FrameLoop, ARoutineWaitingAtThePollStillResumesInALaterPassThanItsWaitBegan) {
    Journal j;
    auto rt = makeRuntime(0.001); // no fixed step in these frames
    Finishable<true> first, second;
    auto& awaiter = SceneObject::create("a").add<Awaiter>(&j, "a");
    // Done before the routine waits: it still goes on no earlier than the next poll.
    first.done = true;
    awaiter.startRoutine(awaiter.await(first, "first"));
    EXPECT_EQ(j, (Journal{"a:onCreate", "a:onEnabled"}));
    // Waiting again from the pass after the poll, it is looked at from the next frame on.
    rt->addHook(Stage::Poll, [&] {
        if (Time::frameNumber() == 1) second.done = true;
    });
    // The lambda captures nothing and takes its objects as parameters, because the closure is a
    // temporary that is gone after this statement. The parameters are kept in the coroutine frame
    // and stay usable across the waits.
    awaiter.startRoutine([](Awaiter& a, Finishable<true>& f, Finishable<true>& s) -> Routine {
        co_await f;
        a.note("then");
        co_await s;
        a.note("second");
    }(awaiter, first, second));
    j.clear();
    rt->step();
    // second became done at this frame's poll, but the routine began waiting for it only in the
    // pass after that poll. Its note therefore belongs to the next frame.
    EXPECT_EQ(j, (Journal{"a:first", "a:then", "a:beforeFirstFrame", "a:onFrame", "a:afterFrame"}));
    j.clear();
    rt->step();
    EXPECT_EQ(j, (Journal{"a:second", "a:onFrame", "a:afterFrame"}));
}

namespace {

// Runs `act` from its onFrame, after recording the call.
class Actor : public BehaviourComponent<Actor, Recorder> {
public:
    using BehaviourComponent::BehaviourComponent;
    std::function<void()> act;

protected:
    void onFrame() override {
        // The base call comes first so that the journal shows this onFrame ahead of anything act
        // causes.
        Recorder::onFrame();
        if (act) act();
    }
};

// Keeps the per-frame calls in their order and drops the enable, disable and destroy notes, which
// would hide who ran in which frame.
Journal framesOnly(const Journal& j) {
    Journal out;
    for (const auto& e : j)
        if (e.ends_with(":onFrame") || e.ends_with(":beforeFirstFrame")) out.push_back(e);
    return out;
}

} // namespace

TEST(FrameLoop, ComponentsChangedByAnotherOnesFrameHookFollowFromTheRightFrame) {
    Journal j;
    auto rt = makeRuntime();
    auto& a = SceneObject::create("a").add<Actor>(&j, "a");
    SceneObject::create("b").add<Actor>(&j, "b");
    auto& c = SceneObject::create("c").add<Actor>(&j, "c");
    auto& d = SceneObject::create("d");
    d.add<Actor>(&j, "d");
    auto& late = SceneObject::create("e");
    late.setActive(false);
    late.add<Actor>(&j, "e");
    rt->step();
    j.clear();

    // Later in the same pass: c is disabled, d goes at once, e is enabled (its first frame
    // comes next frame), and none of them runs in this frame.
    a.act = [&] {
        c.setEnabled(false);
        rt->destroyNow(d);
        late.setActive(true);
        a.act = nullptr;
    };
    rt->step();
    // b still runs although its neighbours c and d drop out during the pass: changing the set must
    // not make the loop skip or repeat a component.
    EXPECT_EQ(framesOnly(j), (Journal{"a:onFrame", "b:onFrame"}));
    j.clear();

    // Enabled again during the pass, c runs from the next frame on, after those live before it.
    a.act = [&] {
        c.setEnabled(true);
        a.act = nullptr;
    };
    rt->step();
    EXPECT_EQ(framesOnly(j),
              (Journal{"e:beforeFirstFrame", "a:onFrame", "b:onFrame", "e:onFrame"}));
    j.clear();
    rt->step();
    // c has lost its old place between b and e and now runs last. It gets no second
    // beforeFirstFrame.
    EXPECT_EQ(framesOnly(j), (Journal{"a:onFrame", "b:onFrame", "e:onFrame", "c:onFrame"}));
}
