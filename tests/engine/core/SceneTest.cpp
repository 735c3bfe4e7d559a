/*
 * Checks scene loading, copying, lookup, parenting and teardown through a Runtime. twoScenes()
 * registers Start (index 0) and Next (index 1), each building one object with a Recorder, and
 * loads Start, so the Journal shows which scene was torn down or woken and in what order. Requests
 * made with loadScene and loadAsync take effect as the runtime is stepped, and an object that must
 * outlast a switch is passed to keepAcrossScenes first. Objects made with SceneObject::create need
 * no step to be found or moved.
 */
#include "Recorder.h"

#include "engine/core/Log.h"

#include <gtest/gtest.h>

using namespace engine;
using testing_support::Journal;
using testing_support::Recorder;

namespace {

class Loader : public BehaviourComponent<Loader> {
public:
    std::vector<float> progress;
    std::string sceneAtEnd;
    bool done = false;
    // Has to run on an object that outlives the switch, since a routine ends with its object. One
    // progress value is taken per frame, and the read after the loop adds the final 1 that the
    // loop itself exits too early to record.
    Routine load(std::string name) {
        auto op = scenes().loadAsync(name);
        while (!op->isDone()) {
            progress.push_back(op->progress());
            co_await wait::nextFrame();
        }
        progress.push_back(op->progress());
        sceneAtEnd = scenes().activeScene().name();
        done = true;
    }
};

// Keeps a Ref into its own subtree, which a copy must point at its own child.
struct Linked : BehaviourComponent<Linked> {
    Ref<SceneObject> target;
    int value = 0;
    // Runs on the copy, whose target still refers to the template's child; the map swaps it for
    // the copy's counterpart.
    void onCloned(const CloneMap& map) override { target = map.map(target); }
};

std::unique_ptr<Runtime> twoScenes(Journal& j) {
    auto rt = std::make_unique<Runtime>(std::make_unique<ManualClock>());
    // The builder captures j by reference and runs when the scene is loaded, so the Journal has to
    // outlive the runtime. j may already hold Start's entries on return, which is why tests
    // comparing exact entries clear it first.
    rt->scenes().registerScene(
        "Start", 0, [&j](Scene& s) { s.createObject("startThing").add<Recorder>(&j, "start"); });
    rt->scenes().registerScene(
        "Next", 1, [&j](Scene& s) { s.createObject("nextThing").add<Recorder>(&j, "next"); });
    rt->scenes().loadSceneNow("Start");
    return rt;
}

} // namespace

TEST(Scenes, AKeptObjectsRoutineRunsAcrossAnAsyncLoadAndSeesProgressThenDone) {
    Journal j;
    auto rt = twoScenes(j);
    auto& keeper = SceneObject::create("keeper");
    scenes().keepAcrossScenes(keeper);
    auto& loader = keeper.add<Loader>();
    loader.startRoutine(loader.load("Next"));
    rt->stepUntil([&] { return loader.done; }, 10);

    ASSERT_TRUE(loader.done);
    EXPECT_EQ(loader.sceneAtEnd, "Next");
    ASSERT_GE(loader.progress.size(), 3u);
    EXPECT_FLOAT_EQ(loader.progress.front(), 0.0f);
    EXPECT_FLOAT_EQ(loader.progress.back(), 1.0f);
    EXPECT_TRUE(std::is_sorted(loader.progress.begin(), loader.progress.end()));
    EXPECT_EQ(scenes().find("startThing"), nullptr);
    EXPECT_NE(scenes().find("nextThing"), nullptr);
    EXPECT_EQ(scenes().find("keeper"), &keeper);
    // The old scene is torn down before the new one wakes.
    auto destroyed = std::find(j.begin(), j.end(), "start:onDestroyed");
    auto woke = std::find(j.begin(), j.end(), "next:onCreate");
    // A missing teardown entry would make destroyed equal j.end(), which precedes nothing, so this
    // also proves that the teardown ran.
    EXPECT_LT(destroyed, woke);
}

TEST(Scenes, DirectLoadHappensAtTheFrameBoundary) {
    Journal j;
    auto rt = twoScenes(j);
    scenes().loadScene(1);
    EXPECT_EQ(scenes().activeScene().name(), "Start");
    rt->step();
    EXPECT_EQ(scenes().activeScene().name(), "Next");
    EXPECT_EQ(scenes().activeScene().buildIndex(), 1);
}

TEST(Scenes, ActivationWaitsWhileNotAllowed) {
    Journal j;
    auto rt = twoScenes(j);
    auto op = scenes().loadAsync("Next");
    // Progress climbs to 0.9 and holds there over the five frames while activation is withheld;
    // the remainder comes with the switch itself, one step after it is allowed.
    op->allowSceneActivation = false;
    rt->step(5);
    EXPECT_FLOAT_EQ(op->progress(), 0.9f);
    EXPECT_FALSE(op->isDone());
    op->allowSceneActivation = true;
    rt->step();
    EXPECT_TRUE(op->isDone());
    EXPECT_EQ(scenes().activeScene().name(), "Next");
}

TEST(Scenes, InstantiateCopiesATemplateSubtreeWithItsComponents) {
    Journal j;
    auto rt = twoScenes(j);
    j.clear();
    // A detached template, as a bundle loader builds it: no scene, so no hooks.
    SceneObject tmpl("fish");
    tmpl.setTag("creature");
    tmpl.transform().setLocalPosition({1, 2, 3});
    // Parented to a detached object, so fin has no scene either and the whole subtree stays
    // silent.
    auto& fin = SceneObject::create("fin", tmpl.transform());
    auto& linked = tmpl.add<Linked>();
    linked.value = 7;
    linked.target = &fin;
    tmpl.add<Recorder>(&j, "tmpl");
    EXPECT_TRUE(j.empty());

    // The copy enters the active scene, so its hooks run inside this call. beforeFirstFrame is
    // absent from the journal because no step follows, and findAll sees one Linked because the
    // template's is in no scene.
    auto& copy = copyObject(tmpl);
    EXPECT_EQ(copy.name(), "fish") << "a copy keeps its template's name";
    EXPECT_EQ(copy.tag(), "creature");
    EXPECT_EQ(copy.transform().position(), vec3(1, 2, 3));
    auto* copied = copy.get<Linked>();
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, &linked);
    EXPECT_EQ(copied->value, 7);
    ASSERT_NE(copy.transform().find("fin"), nullptr);
    EXPECT_EQ(copied->target.get(), &copy.transform().find("fin")->sceneObject());
    EXPECT_EQ(j, (Journal{"tmpl:onCreate", "tmpl:onEnabled"}));
    EXPECT_EQ(scenes().findAll<Linked>().size(), 1u);
}

TEST(Scenes, InstantiatedRefsIntoTheCopiedSubtreePointAtTheCopy) {
    Journal j;
    auto rt = twoScenes(j);
    auto& root = SceneObject::create("root");
    auto& child = SceneObject::create("child", root.transform());
    root.add<Linked>().target = &child;
    auto& copy = copyObject(root);
    auto* copiedChild = copy.transform().find("child");
    ASSERT_NE(copiedChild, nullptr);
    EXPECT_EQ(copy.get<Linked>()->target.get(), &copiedChild->sceneObject());
    // The original lives in the scene too, so remapping must change the copy's Ref alone.
    EXPECT_EQ(root.get<Linked>()->target.get(), &child);
}

TEST(Scenes, InstantiateUnderAParentKeepsTheLocalPose) {
    Journal j;
    auto rt = twoScenes(j);
    auto& parent = SceneObject::create("parent");
    parent.transform().setPosition({10, 0, 0});
    SceneObject tmpl("t");
    tmpl.transform().setLocalPosition({1, 0, 0});
    // The template's local (1,0,0) is kept as local under the parent at (10,0,0), giving world
    // (11,0,0); keeping the world pose would give (1,0,0).
    auto& copy = copyObject(tmpl, &parent.transform());
    EXPECT_EQ(copy.parent(), &parent);
    EXPECT_EQ(copy.transform().position(), vec3(11, 0, 0));
}

TEST(Scenes, FindSeesOnlyActiveObjectsByNamePathTagAndType) {
    Journal j;
    auto rt = twoScenes(j);
    auto& a = SceneObject::create("A");
    auto& b = SceneObject::create("B", a.transform());
    b.setTag("track");
    b.add<Linked>();
    EXPECT_EQ(scenes().find("B"), &b);
    EXPECT_EQ(scenes().find("A/B"), &b);
    EXPECT_EQ(scenes().findTagged("track"), &b);
    EXPECT_NE(scenes().findFirst<Linked>(), nullptr);
    // Only A is switched off, yet B disappears from all three lookups, because an object under an
    // inactive parent counts as inactive.
    a.setActive(false);
    EXPECT_EQ(scenes().find("B"), nullptr);
    EXPECT_EQ(scenes().findTagged("track"), nullptr);
    EXPECT_EQ(scenes().findFirst<Linked>(), nullptr);
}

TEST(Transforms, SetParentKeepsTheWorldPoseOrTheLocalValues) {
    Journal j;
    auto rt = twoScenes(j);
    auto& p = SceneObject::create("p");
    p.transform().setPosition({0, 5, 0});
    p.transform().setEuler({0, 90, 0});
    p.transform().setLocalScale(vec3(2));
    auto& c = SceneObject::create("c");
    c.transform().setPosition({1, 0, 0});

    // With true the world pose is kept, so the local values must absorb the parent's: under a
    // scale of 2 the local scale becomes 0.5. The trip through the rotation costs some precision,
    // hence the tolerance.
    c.transform().setParent(&p.transform(), true);
    EXPECT_NEAR(math::distance(c.transform().position(), {1, 0, 0}), 0, 1e-5);
    EXPECT_NEAR(c.transform().worldScale().x, 1, 1e-5);

    auto& d = SceneObject::create("d");
    d.transform().setPosition({1, 0, 0});
    d.transform().setParent(&p.transform(), false);
    EXPECT_EQ(d.transform().localPosition(), vec3(1, 0, 0));
    // Local +X of a parent turned 90° about Y points along world -Z, scaled by 2.
    EXPECT_NEAR(math::distance(d.transform().position(), {0, 5, -2}), 0, 1e-5);
}

TEST(Transforms, RotateAboutOwnOrWorldAxes) {
    Journal j;
    auto rt = twoScenes(j);
    auto& o = SceneObject::create("o");
    o.transform().setEuler({0, 90, 0});
    o.transform().rotate({90, 0, 0}, RelativeTo::Self); // pitch about its own right axis (world -Z)
    EXPECT_NEAR(math::distance(o.transform().forward(), {0, -1, 0}), 0, 1e-5);

    auto& w = SceneObject::create("w");
    w.transform().setEuler({0, 90, 0});
    w.transform().rotate({90, 0, 0}, RelativeTo::World); // about world X: forward (1,0,0) stays
    EXPECT_NEAR(math::distance(w.transform().forward(), {1, 0, 0}), 0, 1e-5);
    // Forward lies on the rotation axis and can't show that anything turned; up can, going from +Y
    // to +Z in a 90° turn about +X.
    EXPECT_NEAR(math::distance(w.transform().up(), {0, 0, 1}), 0, 1e-5);
}

namespace {

// Looks objects up from its teardown hooks, as a component that unregisters itself does.
struct LooksUpOnTeardown : BehaviourComponent<LooksUpOnTeardown> {
    Journal* j = nullptr;
    void look(const char* hook) {
        auto* kept = scenes().find("keeper");
        // Name, tag and type lookups must all reach the keeper. A null from find() counts as a
        // miss even when findTagged() returns null too and the two compare equal.
        bool agree = scenes().findTagged("kept") == kept && scenes().findFirst<Linked>();
        j->push_back(std::string(hook) + (kept && agree ? " finds keeper" : " finds no keeper"));
    }
    void onDisabled() override { look("onDisabled"); }
    void onDestroyed() override { look("onDestroyed"); }
};

// Immediately destroys another object from its own teardown hook.
struct DestroysOtherNow : BehaviourComponent<DestroysOtherNow> {
    Ref<SceneObject> other;
    void onDestroyed() override {
        if (other) Runtime::current().destroyNow(*other);
    }
};

} // namespace

TEST(Scenes, TeardownHooksOfTheOldSceneCanStillLookObjectsUp) {
    Journal j;
    auto rt = twoScenes(j);
    auto& keeper = SceneObject::create("keeper");
    keeper.setTag("kept");
    keeper.add<Linked>();
    scenes().keepAcrossScenes(keeper);
    SceneObject::create("leaving").add<LooksUpOnTeardown>().j = &j;
    j.clear();

    scenes().loadScene("Next"); // direct load at the frame boundary
    rt->step();
    auto& again = SceneObject::create("leaving");
    again.add<LooksUpOnTeardown>().j = &j;
    auto op = scenes().loadAsync("Start"); // background load
    rt->stepUntil([&] { return op->isDone(); }, 5);
    ASSERT_TRUE(op->isDone());

    const Journal hooks{"onDisabled finds keeper", "onDestroyed finds keeper"};
    // Two of each: one from the direct load and one from the background load, so both routes must
    // keep the kept object visible during teardown.
    EXPECT_EQ(std::count(j.begin(), j.end(), hooks[0]), 2);
    EXPECT_EQ(std::count(j.begin(), j.end(), hooks[1]), 2);
    EXPECT_EQ(std::count_if(j.begin(), j.end(),
                            [](auto& s) { return s.find("no keeper") != std::string::npos; }),
              0);
}

TEST(Scenes, TwoBackgroundLoadsInOneFrameBothCompleteWithTheLaterScene) {
    Journal j;
    auto rt = twoScenes(j);
    auto& keeper = SceneObject::create("keeper");
    scenes().keepAcrossScenes(keeper);
    auto& first = keeper.add<Loader>();
    auto& second = keeper.add<Loader>();
    first.startRoutine(first.load("Next"));
    // Requested before any step, so it supersedes the load of Next. The first operation still
    // reports done, at progress 1, but its routine finds Start active.
    second.startRoutine(second.load("Start"));
    rt->stepUntil([&] { return first.done && second.done; }, 10);

    ASSERT_TRUE(first.done) << "a superseded load still ends";
    ASSERT_TRUE(second.done);
    EXPECT_EQ(scenes().activeScene().name(), "Start") << "the later request wins";
    EXPECT_EQ(first.sceneAtEnd, "Start");
    EXPECT_FLOAT_EQ(first.progress.back(), 1.0f);
    EXPECT_EQ(std::count(j.begin(), j.end(), "next:onCreate"), 0) << "Next was never built";
}

TEST(Scenes, DestroyNowFromATeardownHookIsDeferredWithAWarning) {
    Journal j;
    auto rt = twoScenes(j);
    LogCapture log;
    // The victim is listed for the same teardown, after the object whose hook destroys it.
    auto& group = SceneObject::create("group");
    auto& a = SceneObject::create("a", group.transform());
    auto& victim = SceneObject::create("victim", group.transform());
    victim.add<Recorder>(&j, "victim");
    SceneObject::create("c", victim.transform()).add<Recorder>(&j, "child");
    a.add<DestroysOtherNow>().other = &victim;
    j.clear();

    scenes().loadScene("Next");
    rt->step();
    EXPECT_EQ(scenes().activeScene().name(), "Next");
    // Exactly one each: the victim is reached by both the hook's destroyNow and the scene's own
    // teardown, and must not be destroyed twice, nor its child.
    EXPECT_EQ(std::count(j.begin(), j.end(), "victim:onDestroyed"), 1);
    EXPECT_EQ(std::count(j.begin(), j.end(), "child:onDestroyed"), 1);
    ASSERT_FALSE(log.warnings().empty());
    EXPECT_NE(log.warnings().front().find("use destroy()"), std::string::npos)
        << log.warnings().front();

    // Outside a teardown, destroyNow stays immediate.
    auto& now = SceneObject::create("now");
    Ref<SceneObject> ref(now);
    rt->destroyNow(now);
    // No step in between, so the Ref is already empty when destroyNow returns.
    EXPECT_FALSE(ref);
}
