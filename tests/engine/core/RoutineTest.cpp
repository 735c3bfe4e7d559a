/*
 * Checks when a coroutine started on a component resumes, in what order, and what ends it. The
 * coroutines of Host and Walker append to a Journal; a test starts them, steps the runtime and
 * compares the whole list, so a resume too many fails as surely as one missing. A test that uses a
 * Journal declares it ahead of the runtime, so it is destroyed later and the components' pointers
 * to it stay valid.
 */
#include "Recorder.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace engine;
using testing_support::Journal;
using testing_support::makeRuntime;

namespace {

class Host : public BehaviourComponent<Host> {
public:
    explicit Host(Journal* j) : j(j) {}
    Journal* j;

    Routine waitsFrames() {
        j->push_back("a");
        co_await wait::nextFrame();
        j->push_back("b@" + std::to_string(Time::frameNumber()));
        co_await wait::nextFrame();
        j->push_back("c@" + std::to_string(Time::frameNumber()));
    }
    Routine waitsSeconds(float s) {
        co_await wait::seconds(s);
        j->push_back("woke@" + std::to_string(Time::frameNumber()));
    }
    Routine waitsEndOfFrame() {
        co_await wait::endOfFrame();
        j->push_back("eof@" + std::to_string(Time::frameNumber()));
        co_await wait::endOfFrame();
        j->push_back("eof@" + std::to_string(Time::frameNumber()));
    }
    Routine forever() {
        for (;;) {
            co_await wait::nextFrame();
            j->push_back("tick");
        }
    }
    Routine spawner() {
        co_await wait::nextFrame();
        j->push_back("spawn@" + std::to_string(Time::frameNumber()));
        // The new routine runs its first stretch inside this call, so "a" is journalled before
        // startRoutine returns, and its next wait ends in a later frame.
        startRoutine(waitsFrames());
    }
    Routine parent() {
        j->push_back("parent-begin");
        co_await child();
        j->push_back("parent-end@" + std::to_string(Time::frameNumber()));
    }
    Routine child() {
        co_await wait::nextFrame();
        j->push_back("child@" + std::to_string(Time::frameNumber()));
    }
    Routine stopsItself(RoutineHandle* self) {
        // The handle is assigned only when startRoutine returns, and the code before the first
        // wait runs inside that call. Waiting a frame makes *self valid by the time it is read.
        co_await wait::nextFrame();
        // Stopping a routine that is running doesn't unwind it: control comes back here, and the
        // next co_await is where it ends.
        stopRoutine(*self);
        j->push_back("after-stop");
        co_await wait::nextFrame();
        j->push_back("never");
    }
    bool flag = false;
    Routine waitsForFlag() {
        co_await wait::until([this] { return flag; });
        j->push_back("flag@" + std::to_string(Time::frameNumber()));
    }
};

struct Host2 : BehaviourComponent<Host2> {};

} // namespace

TEST(Routines, StartRunsAtOnceToTheFirstWaitThenOncePerFrame) {
    Journal j;
    auto rt = makeRuntime();
    auto& h = SceneObject::create("h").add<Host>(&j);
    auto handle = h.startRoutine(h.waitsFrames());
    EXPECT_EQ(j, (Journal{"a"}));
    EXPECT_TRUE(handle.running());
    // Three steps for two waits: frames 1 and 2 resume the routine, and the third shows that a
    // finished one isn't resumed again.
    rt->step(3);
    EXPECT_EQ(j, (Journal{"a", "b@1", "c@2"}));
    EXPECT_FALSE(handle.running());
    EXPECT_EQ(rt->routines().count(), 0u);
}

TEST(Routines, SecondsAreFrameTimeUnderTheManualClock) {
    Journal j;
    auto rt = makeRuntime(0.1);
    auto& h = SceneObject::create("h").add<Host>(&j);
    // At 0.1 s a frame, four frames make 0.4 s, short of 0.45, and the fifth makes 0.5. The target
    // lies midway between two frames, so float rounding can't shift the result.
    h.startRoutine(h.waitsSeconds(0.45f));
    rt->step(4);
    EXPECT_TRUE(j.empty()); // 0.4 s
    rt->step();
    EXPECT_EQ(j, (Journal{"woke@5"}));
}

TEST(Routines, ZeroSecondsStillWaitsForTheNextFrame) {
    Journal j;
    auto rt = makeRuntime();
    auto& h = SceneObject::create("h").add<Host>(&j);
    h.startRoutine(h.waitsSeconds(0));
    EXPECT_TRUE(j.empty());
    rt->step();
    EXPECT_EQ(j, (Journal{"woke@1"}));
}

TEST(Routines, EndOfFrameResumesInTheSameFrameThenTheNext) {
    Journal j;
    auto rt = makeRuntime();
    auto& h = SceneObject::create("h").add<Host>(&j);
    h.startRoutine(h.waitsEndOfFrame());
    // The first wait begins before frame 1 and ends at that frame's end. The second begins at that
    // point, so it has to last until the end of frame 2 rather than finish immediately.
    rt->step(2);
    EXPECT_EQ(j, (Journal{"eof@1", "eof@2"}));
}

TEST(Routines, StopByHandleAndStopAll) {
    Journal j;
    auto rt = makeRuntime();
    auto& h = SceneObject::create("h").add<Host>(&j);
    auto a = h.startRoutine(h.forever());
    rt->step();
    h.stopRoutine(a);
    EXPECT_FALSE(a.running());
    rt->step(2);
    EXPECT_EQ(j, (Journal{"tick"}));

    h.startRoutine(h.forever());
    h.startRoutine(h.forever());
    h.stopAllRoutines();
    rt->step();
    EXPECT_EQ(j, (Journal{"tick"}));
}

TEST(Routines, ARoutineMayStopItselfAndRunsOnlyToItsNextWait) {
    Journal j;
    auto rt = makeRuntime();
    auto& h = SceneObject::create("h").add<Host>(&j);
    RoutineHandle self;
    self = h.startRoutine(h.stopsItself(&self));
    rt->step(3);
    EXPECT_EQ(j, (Journal{"after-stop"}));
    EXPECT_FALSE(self.running());
}

TEST(Routines, StopWhenTheObjectIsDestroyedOrDeactivated) {
    Journal j;
    auto rt = makeRuntime();
    auto& a = SceneObject::create("a");
    auto& b = SceneObject::create("b");
    auto& ha = a.add<Host>(&j);
    auto& hb = b.add<Host>(&j);
    auto ra = ha.startRoutine(ha.forever());
    auto rb = hb.startRoutine(hb.forever());
    destroy(a);
    b.setActive(false);
    EXPECT_FALSE(rb.running()) << "deactivation stops at once";
    rt->step(); // a's routine still ticks this frame; the object goes at its end
    EXPECT_FALSE(ra.running());
    // Activating again doesn't revive rb; the only tick in the journal is the one a's routine made
    // before its object went.
    b.setActive(true);
    rt->step(2);
    EXPECT_EQ(j, (Journal{"tick"}));
}

TEST(Routines, DisablingTheComponentDoesNotStopItsRoutines) {
    Journal j;
    auto rt = makeRuntime();
    auto& h = SceneObject::create("h").add<Host>(&j);
    h.startRoutine(h.forever());
    h.setEnabled(false);
    rt->step(2);
    EXPECT_EQ(j, (Journal{"tick", "tick"}));
}

TEST(Routines, StartingOnAnInactiveObjectRunsNothing) {
    Journal j;
    auto rt = makeRuntime();
    auto& o = SceneObject::create("h");
    auto& h = o.add<Host>(&j);
    o.setActive(false);
    // The coroutine body is never entered: even "a", which comes before its first wait, is absent,
    // and the handle reports not running.
    auto handle = h.startRoutine(h.waitsFrames());
    EXPECT_FALSE(handle.running());
    EXPECT_TRUE(j.empty());
}

TEST(Routines, ARoutineStartedInsideAnotherRunsAtOnceAndWaitsForTheNextFrame) {
    Journal j;
    auto rt = makeRuntime();
    auto& h = SceneObject::create("h").add<Host>(&j);
    h.startRoutine(h.spawner());
    rt->step(3);
    EXPECT_EQ(j, (Journal{"spawn@1", "a", "b@2", "c@3"}));
}

TEST(Routines, AwaitingAChildContinuesWhenTheChildEnds) {
    Journal j;
    auto rt = makeRuntime();
    auto& h = SceneObject::create("h").add<Host>(&j);
    auto handle = h.startRoutine(h.parent());
    rt->step(2);
    // Both entries carry frame 1: the parent goes on in the frame in which its child ends, with no
    // extra frame between them.
    EXPECT_EQ(j, (Journal{"parent-begin", "child@1", "parent-end@1"}));
    EXPECT_FALSE(handle.running());
}

TEST(Routines, ConditionsAreCheckedFromTheNextFrameOn) {
    Journal j;
    auto rt = makeRuntime();
    auto& h = SceneObject::create("h").add<Host>(&j);
    // Already true before the start, yet the wait still suspends and lasts until frame 1.
    h.flag = true;
    h.startRoutine(h.waitsForFlag());
    EXPECT_TRUE(j.empty());
    rt->step();
    EXPECT_EQ(j, (Journal{"flag@1"}));
}

namespace {
struct Op {
    bool done = false;
    bool isDone() const { return done; }
};
class Awaiter : public BehaviourComponent<Awaiter> {
public:
    Op* op = nullptr;
    int resumedAt = 0;
    Routine run() {
        co_await *op;
        resumedAt = Time::frameNumber();
    }
};
} // namespace

TEST(Routines, AwaitAnyOperationThatReportsDone) {
    auto rt = makeRuntime();
    Op op;
    auto& a = SceneObject::create("a").add<Awaiter>();
    a.op = &op;
    a.startRoutine(a.run());
    rt->step(3);
    EXPECT_EQ(a.resumedAt, 0);
    // Set between frames 3 and 4, so the routine goes on in frame 4; until then resumedAt keeps
    // its initial 0.
    op.done = true;
    rt->step();
    EXPECT_EQ(a.resumedAt, 4);
}

namespace {
enum class First { Nothing, EndOfFrame, Seconds, Condition };

// Routines that wait for something else first, then tick every frame under their label.
class Walker : public BehaviourComponent<Walker> {
public:
    explicit Walker(Journal* j) : j(j) {}
    Journal* j;
    bool flag = false;
    RoutineHandle victims[2];

    // The label is taken by value because a coroutine keeps its parameters across waits: a copy
    // lives in its frame, whereas a reference to the caller's temporary would dangle after the
    // first suspension.
    Routine ticks(std::string label, First first) {
        if (first == First::EndOfFrame) co_await wait::endOfFrame();
        if (first == First::Seconds) co_await wait::seconds(0.04f);
        if (first == First::Condition) co_await wait::until([this] { return flag; });
        for (;;) {
            co_await wait::nextFrame();
            j->push_back(label);
        }
    }
    // Starts `spawned` from inside the frame pass, then ticks.
    Routine spawnsThenTicks(std::string label, std::string spawned) {
        co_await wait::nextFrame();
        startRoutine(ticks(spawned, First::Nothing));
        for (;;) {
            j->push_back(label);
            co_await wait::nextFrame();
        }
    }
    Routine failsIn(int frame) {
        for (;;) {
            co_await wait::nextFrame();
            if (Time::frameNumber() == frame) throw std::runtime_error("routine failed");
            j->push_back("fails");
        }
    }
    Routine stopsVictims() {
        co_await wait::nextFrame();
        for (auto& v : victims)
            stopRoutine(v);
        j->push_back("stopper");
    }
};
} // namespace

TEST(Routines, ResumeInTheOrderTheyStartedWhateverTheyWaitedForMeanwhile) {
    Journal j;
    auto rt = makeRuntime(0.0125);
    auto& w = SceneObject::create("w").add<Walker>(&j);
    w.startRoutine(w.ticks("end", First::EndOfFrame));
    w.startRoutine(w.ticks("secs", First::Seconds));
    w.startRoutine(w.ticks("cond", First::Condition));
    w.startRoutine(w.ticks("plain", First::Nothing));
    w.startRoutine(w.spawnsThenTicks("spawner", "spawned"));
    // In frame 1 the first three waits are still pending or end only after the pass, and "spawned"
    // has just begun its own wait.
    rt->step();
    EXPECT_EQ(j, (Journal{"plain", "spawner"}));
    w.flag = true;
    rt->step(3); // seconds are up in frame 4
    // By now the early waits are over: "end" ticks from frame 2, "cond" from 3 and "secs" from 5,
    // since three frames of 0.0125 s give 0.0375, short of 0.04, and the fourth gives 0.05. Frames
    // 5 and 6 must show the start order, not the order in which the waits ended.
    j.clear();
    rt->step(2);
    const Journal frame{"end", "secs", "cond", "plain", "spawner", "spawned"};
    Journal twice = frame;
    twice.insert(twice.end(), frame.begin(), frame.end());
    EXPECT_EQ(j, twice);
}

TEST(Routines, AnExceptionReachesTheStepAndTheRoutinesAfterItGoOnNextFrame) {
    Journal j;
    auto rt = makeRuntime();
    auto& w = SceneObject::create("w").add<Walker>(&j);
    w.startRoutine(w.ticks("a", First::Nothing));
    auto failing = w.startRoutine(w.failsIn(2));
    w.startRoutine(w.ticks("c", First::Nothing));
    rt->step();
    EXPECT_THROW(rt->step(), std::runtime_error);
    // Frame 1 gives a, fails, c. Frame 2 gets as far as a, then the throw leaves the step, so c
    // misses that frame but is still registered and runs again in frame 3.
    EXPECT_EQ(j, (Journal{"a", "fails", "c", "a"}));
    EXPECT_FALSE(failing.running());
    j.clear();
    rt->step(2);
    EXPECT_EQ(j, (Journal{"a", "c", "a", "c"}));
    EXPECT_EQ(rt->routines().count(), 2u);
}

TEST(Routines, OneStoppedEarlierInThePassDoesNotRun) {
    Journal j;
    auto rt = makeRuntime();
    auto& w = SceneObject::create("w").add<Walker>(&j);
    w.startRoutine(w.stopsVictims());
    w.victims[0] = w.startRoutine(w.ticks("next frame", First::Nothing));
    w.victims[1] = w.startRoutine(w.ticks("after seconds", First::Seconds));
    // Five frames of 1/60 s are enough to expose a victim left alive: 0.04 s is up in frame 3, so
    // the second would tick in frame 4.
    rt->step(5);
    EXPECT_EQ(j, (Journal{"stopper"}));
    EXPECT_FALSE(w.victims[0].running());
    EXPECT_FALSE(w.victims[1].running());
    EXPECT_EQ(rt->routines().count(), 0u);
}
