#include "Recorder.h"

#include <gtest/gtest.h>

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
        co_await wait::nextFrame();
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
    rt->step(3);
    EXPECT_EQ(j, (Journal{"a", "b@1", "c@2"}));
    EXPECT_FALSE(handle.running());
    EXPECT_EQ(rt->routines().count(), 0u);
}

TEST(Routines, SecondsAreFrameTimeUnderTheManualClock) {
    Journal j;
    auto rt = makeRuntime(0.1);
    auto& h = SceneObject::create("h").add<Host>(&j);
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
    EXPECT_EQ(j, (Journal{"parent-begin", "child@1", "parent-end@1"}));
    EXPECT_FALSE(handle.running());
}

TEST(Routines, ConditionsAreCheckedFromTheNextFrameOn) {
    Journal j;
    auto rt = makeRuntime();
    auto& h = SceneObject::create("h").add<Host>(&j);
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
    op.done = true;
    rt->step();
    EXPECT_EQ(a.resumedAt, 4);
}
