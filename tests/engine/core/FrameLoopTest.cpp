#include "Recorder.h"

#include <gtest/gtest.h>

using namespace engine;
using testing_support::Journal;
using testing_support::makeRuntime;
using testing_support::Recorder;

namespace {

// Records hooks and both kinds of routine wait, so one frame shows the whole order.
class Probe : public Behaviour<Probe, Recorder> {
public:
    using Behaviour::Behaviour;

protected:
    void start() override {
        note("start");
        startRoutine(nextFrameLoop());
        startRoutine(endOfFrameLoop());
    }
    Routine nextFrameLoop() {
        for (;;) {
            co_await NextFrame{};
            note("routine");
        }
    }
    Routine endOfFrameLoop() {
        for (;;) {
            co_await EndOfFrame{};
            note("endOfFrame");
        }
    }
};

} // namespace

TEST(FrameLoop, RunsHooksStagesAndRoutinesInTheDocumentedOrder) {
    Journal j;
    auto rt = makeRuntime(0.02); // exactly one fixed step per frame
    for (Stage s : {Stage::Poll, Stage::Physics, Stage::Pointer, Stage::Animation, Stage::Render}) {
        static const char* names[] = {"Poll", "Physics", "Pointer", "Animation", "Render"};
        rt->addHook(s, [&j, s] { j.push_back(std::string("stage:") + names[int(s)]); });
    }
    auto& obj = SceneObject::create("probe");
    obj.addComponent<Probe>(&j, "p");
    EXPECT_EQ(j, (Journal{"p:awake", "p:onEnable"})) << "creation hooks run at once";
    j.clear();

    rt->step();
    rt->step();
    j.clear();
    rt->step();
    EXPECT_EQ(j, (Journal{"stage:Poll", "p:fixedUpdate", "stage:Physics", "stage:Pointer",
                          "p:update", "p:routine", "stage:Animation", "p:lateUpdate",
                          "stage:Render", "p:endOfFrame"}));
}

TEST(FrameLoop, FirstFrameStartsBeforeUpdateAndDisabledComponentsAreSkipped) {
    Journal j;
    auto rt = makeRuntime(0.005); // no fixed step in these frames
    auto& obj = SceneObject::create("o");
    auto& a = obj.addComponent<Recorder>(&j, "a");
    auto& b = obj.addComponent<Recorder>(&j, "b");
    b.setEnabled(false);
    j.clear();
    rt->step();
    EXPECT_EQ(j, (Journal{"a:start", "a:update", "a:lateUpdate"}));
    j.clear();
    b.setEnabled(true);
    a.setEnabled(false);
    EXPECT_EQ(j, (Journal{"b:onEnable", "a:onDisable"}));
    j.clear();
    rt->step();
    EXPECT_EQ(j, (Journal{"b:start", "b:update", "b:lateUpdate"}));
}

TEST(FrameLoop, ComponentsOnInactiveObjectsAwakeWhenFirstActivated) {
    Journal j;
    auto rt = makeRuntime();
    auto& parent = SceneObject::create("parent");
    parent.setActive(false);
    auto& child = SceneObject::create("child", parent.transform());
    child.addComponent<Recorder>(&j, "c");
    EXPECT_TRUE(j.empty());
    EXPECT_FALSE(child.activeInHierarchy());
    parent.setActive(true);
    EXPECT_EQ(j, (Journal{"c:awake", "c:onEnable"}));
    j.clear();
    parent.setActive(false);
    EXPECT_EQ(j, (Journal{"c:onDisable"}));
}

TEST(FrameLoop, DestroyIsDeferredToTheEndOfTheFrameAndRefsThenReadEmpty) {
    Journal j;
    auto rt = makeRuntime(0.005);
    auto& obj = SceneObject::create("doomed");
    auto& child = SceneObject::create("child", obj.transform());
    child.addComponent<Recorder>(&j, "c");
    Ref<SceneObject> ref(obj);
    Ref<Recorder> compRef(child.getComponent<Recorder>());
    rt->step();
    j.clear();

    destroy(obj);
    EXPECT_TRUE(ref) << "still there until the frame ends";
    rt->step();
    EXPECT_EQ(j, (Journal{"c:update", "c:lateUpdate", "c:onDisable", "c:onDestroy"}));
    EXPECT_FALSE(ref);
    EXPECT_FALSE(compRef);
    EXPECT_EQ(rt->scenes().find("doomed"), nullptr);
}

TEST(FrameLoop, DestroyingOneComponentKeepsItsObject) {
    Journal j;
    auto rt = makeRuntime();
    auto& obj = SceneObject::create("o");
    auto& r = obj.addComponent<Recorder>(&j, "r");
    Ref<Recorder> ref(r);
    destroy(r);
    rt->step();
    EXPECT_FALSE(ref);
    EXPECT_EQ(obj.getComponent<Recorder>(), nullptr);
    EXPECT_EQ(rt->scenes().find("o"), &obj);
}

TEST(FrameLoop, ManualClockGivesExactTime) {
    auto rt = makeRuntime(0.25);
    rt->step(3);
    EXPECT_FLOAT_EQ(Time::deltaTime(), 0.25f);
    EXPECT_FLOAT_EQ(Time::time(), 0.75f);
    EXPECT_EQ(Time::frameCount(), 3);
}

TEST(FrameLoop, FixedStepsFollowElapsedTime) {
    Journal j;
    auto rt = makeRuntime(0.05); // 2.5 fixed steps of 0.02 per frame
    SceneObject::create("o").addComponent<Recorder>(&j, "r");
    rt->step(2); // 0.1 s → 5 steps
    EXPECT_EQ(std::count(j.begin(), j.end(), "r:fixedUpdate"), 5);
}

TEST(FrameLoop, AHookMayRemoveItselfAndOthersWhileHooksRun) {
    auto rt = makeRuntime();
    std::vector<std::string> ran;
    int second = 0;
    int first = rt->addHook(Stage::Render, [&] {
        ran.push_back("first");
        rt->removeHook(first);
        rt->removeHook(second);
    });
    second = rt->addHook(Stage::Render, [&] { ran.push_back("second"); });
    rt->step(2);
    EXPECT_EQ(ran, std::vector<std::string>{"first"});
}
