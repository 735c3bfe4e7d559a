// Pointer events through the real frame loop, input from a script; no GL needed.
#include "UiScene.h"

#include "engine/input/InputSystem.h"
#include "engine/input/ScriptedInput.h"
#include "engine/ui/Button.h"
#include "engine/ui/PointerRouter.h"
#include "engine/ui/RectMask.h"
#include "engine/ui/ScrollView.h"
#include "engine/ui/Scrollbar.h"
#include "engine/ui/Text.h"

#include <gtest/gtest.h>

using namespace engine;
using namespace testing_support;

namespace {

using Journal = std::vector<std::string>;

// Notes every pointer event it gets as "<object>:<event>".
class Listener : public BehaviourComponent<Listener>,
                 public PressListener,
                 public ReleaseListener,
                 public TapListener,
                 public DragListener {
public:
    explicit Listener(Journal* journal) : _journal(journal) {}
    void onPressed(const PointerEvent&) override { note("down"); }
    void onReleased(const PointerEvent&) override { note("up"); }
    void onTapped(const PointerEvent&) override { note("click"); }
    void onDragBegin(const PointerEvent&) override { note("begin"); }
    // The position is cut to a whole pixel, so a move to x = 30 is noted as "drag 30" and the
    // tests can compare plain strings.
    void onDragMove(const PointerEvent& e) override {
        note("drag " + std::to_string(int(e.position.x)));
    }
    void onDragEnd(const PointerEvent&) override { note("end"); }

private:
    void note(const std::string& what) { _journal->push_back(name() + ":" + what); }
    Journal* _journal;
};

// Receives only the end of a drag, as what snaps a slider does.
class EndOnly : public BehaviourComponent<EndOnly>, public DragListener {
public:
    // The other drag methods keep the bodies of the base class, so a drag leaves one entry in the
    // journal, at its end.
    explicit EndOnly(Journal* journal) : _journal(journal) {}
    void onDragEnd(const PointerEvent&) override { _journal->push_back(name() + ":end"); }

private:
    Journal* _journal;
};

// Time comes from a ManualClock, not from the wall clock, so glides and springs do not depend on
// the speed of the machine. `script` refers to a source held by `input` and is initialised from
// it, so it has to stay declared after it.
struct Events : ::testing::Test {
    Runtime runtime{std::make_unique<ManualClock>()};
    InputSystem input;
    ScriptedInput& script = input.addSource<ScriptedInput>();
    PointerRouter* events = nullptr;
    UiRoot* uiRoot = nullptr;
    Journal journal;

    // With a 400 by 600 screen and a uiRoot at one unit per pixel, the numbers given to image()
    // and element() are also the screen positions the script presses.
    void SetUp() override {
        Screen::setResolution(400, 600);
        input.attach(runtime);
        events = &SceneObject::create("PointerRouter").add<PointerRouter>();
        uiRoot = &pixelUiRoot();
    }
    SceneObject& root() { return uiRoot->sceneObject(); }
    // Steps until the script has been played, then once more so that its last event is dealt with.
    // The limit of 20 frames keeps a script that does not finish from hanging the test. A script
    // that ends without a release leaves the pointer held, and a later run() can go on from there.
    void run() {
        for (int i = 0; i < 20 && !script.finished(); ++i)
            runtime.step();
        runtime.step();
    }
    std::vector<std::string> hitNames(vec2 at) {
        std::vector<std::string> names;
        for (auto& hit : events->hitTestAll(at))
            names.push_back(hit.object->name());
        return names;
    }
};

} // namespace

TEST_F(Events, ClickGoesToTheTopmostTargetOnly) {
    auto& below = image(root(), "Below", {50, 50}, {200, 200});
    auto& above = image(root(), "Above", {100, 100}, {50, 50});
    int belowClicks = 0, aboveClicks = 0;
    below.sceneObject().add<Button>().onClick.add([&] { ++belowClicks; });
    above.sceneObject().add<Button>().onClick.add([&] { ++aboveClicks; });

    // Below covers 50 to 250 on both axes and Above 100 to 150, so 120 lies in both while 60 lies
    // in Below alone.
    script.tap({120, 120}); // on both: the later sibling is on top
    run();
    EXPECT_EQ(aboveClicks, 1);
    EXPECT_EQ(belowClicks, 0);

    script.tap({60, 60}); // only on the lower one
    run();
    EXPECT_EQ(aboveClicks, 1);
    EXPECT_EQ(belowClicks, 1);

    above.transform().setAsFirstSibling(); // now drawn first, so below covers it
    script.tap({120, 120});
    run();
    EXPECT_EQ(aboveClicks, 1);
    EXPECT_EQ(belowClicks, 2);
}

TEST_F(Events, ReleaseAwayFromThePressGivesUpButNoClick) {
    auto& a = image(root(), "A", {0, 0}, {100, 100});
    image(root(), "B", {200, 0}, {100, 100});
    a.sceneObject().add<Listener>(&journal);
    // Listener takes drags too: without the high threshold the 200 px move would add drag entries
    // to the journal.
    events->setDragThreshold(1000); // no drag in this test
    // The release happens over B, yet the "up" goes to A, which took the press. Only the click
    // depends on where the pointer is let go.
    script.press({50, 50}).nextFrame().move({250, 50}).nextFrame().release();
    run();
    EXPECT_EQ(journal, (Journal{"A:down", "A:up"}));

    journal.clear();
    // Leaving the target on the way does not cost the click: x goes 50, 250, 60, and 60 is inside
    // A again at the release.
    script.press({50, 50})
        .nextFrame()
        .move({250, 50})
        .nextFrame()
        .move({60, 50})
        .nextFrame()
        .release();
    run();
    EXPECT_EQ(journal, (Journal{"A:down", "A:up", "A:click"}))
        << "back on the target before release";
}

TEST_F(Events, RaycastAllListsTargetsTopmostFirstAndSkipsTheRest) {
    image(root(), "Back", {0, 0}, {400, 300});
    auto& notTarget = image(root(), "NotTarget", {0, 0}, {200, 200});
    notTarget.setHitTarget(false);
    auto& disabled = image(root(), "Disabled", {0, 0}, {200, 200});
    disabled.setEnabled(false);
    auto& hidden = image(root(), "Hidden", {0, 0}, {200, 200});
    hidden.sceneObject().setActive(false);
    // element() adds no Image, so the Text is the one thing here that could be hit.
    auto& label = element(root(), "Label", {0, 0}, {200, 200});
    label.sceneObject().add<Text>().setText("not a target by default");
    image(root(), "Front", {50, 50}, {50, 50});
    // The second uiRoot shows that draw order between roots is weighed before the order of
    // siblings inside one.
    auto& overlay = pixelUiRoot("Overlay");
    overlay.setDrawOrder(1);
    image(overlay.sceneObject(), "Popup", {0, 0}, {60, 60});

    // At 55 the point is inside Popup (0 to 60), Front (50 to 100) and Back. At 150 it is still
    // inside NotTarget, Disabled, Hidden and Label, which reach to 200, but just Back may answer.
    EXPECT_EQ(hitNames({55, 55}), (std::vector<std::string>{"Popup", "Front", "Back"}));
    EXPECT_EQ(hitNames({150, 150}), (std::vector<std::string>{"Back"}));
    // One pixel past the right edge of Back at 400; the next check is one pixel past its top edge
    // at 300.
    EXPECT_TRUE(hitNames({401, 10}).empty());
    EXPECT_TRUE(hitNames({10, 301}).empty());
    EXPECT_TRUE(events->pointerOverUi({10, 10}));

    overlay.setDrawOrder(-1); // now under the first uiRoot
    EXPECT_EQ(hitNames({55, 55}), (std::vector<std::string>{"Front", "Back", "Popup"}));
    overlay.sceneObject().setActive(false);
    EXPECT_EQ(hitNames({55, 55}), (std::vector<std::string>{"Front", "Back"}));
}

TEST_F(Events, HandlersAreFoundUpThroughParents) {
    auto& panel = image(root(), "Panel", {0, 0}, {200, 200});
    panel.sceneObject().add<Listener>(&journal);
    // A plain child image with no handler of its own: the events go up to the panel.
    image(panel.sceneObject(), "Icon", {10, 10}, {50, 50});
    // The point is on Icon, which covers 10 to 60 and lies over Panel. Icon is what gets hit, and
    // the search for a handler starts there and goes up.
    script.tap({20, 20});
    run();
    EXPECT_EQ(journal, (Journal{"Panel:down", "Panel:up", "Panel:click"}));
}

TEST_F(Events, ButtonThatIsNotInteractableIgnoresThePointer) {
    auto& img = image(root(), "Button", {0, 0}, {100, 100});
    auto& button = img.sceneObject().add<Button>();
    int clicks = 0;
    button.onClick.add([&] { ++clicks; });
    button.setInteractable(false);
    // Read before any frame has run: setInteractable changes the tint at once.
    EXPECT_EQ(img.tint(), button.colors().disabled);
    script.tap({50, 50});
    run();
    EXPECT_EQ(clicks, 0);

    button.setInteractable(true);
    // There is no release in this script, so run() returns with the button still held and its
    // pressed state can be looked at.
    script.press({50, 50});
    run();
    EXPECT_TRUE(button.isPressed());
    EXPECT_EQ(img.tint(), button.colors().pressed);
    // The release goes on from the press of the previous script, and the two together make the one
    // click.
    script.release();
    run();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(img.tint(), button.colors().normal);
}

TEST_F(Events, DragBeginsPastTheThresholdAndEndsAtRelease) {
    auto& handle = image(root(), "Handle", {0, 0}, {100, 100});
    handle.sceneObject().add<Listener>(&journal);
    // The move to 15 is 5 px from the press and leaves no entry. The move to 30 is 20 px away,
    // past the threshold, so "begin" and "drag 30" come from the same move. At the release the
    // pointer is still over Handle, so the click is given as well, between "up" and "end".
    script.press({10, 10})
        .nextFrame()
        .move({15, 10})
        .nextFrame()
        .move({30, 10})
        .nextFrame()
        .move({40, 10})
        .nextFrame()
        .release();
    run();
    EXPECT_EQ(journal, (Journal{"Handle:down", "Handle:begin", "Handle:drag 30", "Handle:drag 40",
                                "Handle:up", "Handle:click", "Handle:end"}));
}

TEST_F(Events, DragEventsReachEveryDragListenerBesideTheDraggedWidget) {
    auto& slider = element(root(), "Slider", {0, 0}, {200, 40});
    auto& track = image(slider.sceneObject(), "Track", {0, 0}, {200, 40});
    track.sceneObject().add<EndOnly>(&journal);
    auto& handle = image(track.sceneObject(), "Handle", {0, 0}, {40, 40});
    handle.uiRect()->setSizeOffset({0, 0}); // the anchors size it
    // Scrollbar and EndOnly sit on the same object, Track. The press lands on Handle, which has no
    // handler, so the drag goes up to Track and has to reach both components there.
    auto& bar = track.sceneObject().add<Scrollbar>();
    bar.setHandleRect(handle.uiRect());
    std::vector<float> values;
    bar.onValueChanged.add([&](float v) { values.push_back(v); });

    // The handle is gripped at its centre, 20. At x = 100 its left edge is at 80, and 80 / 160
    // gives 0.5. At x = 300 the edge would be at 280, past the travel of 160, so the value is held
    // at 1. Two values in all: neither the press nor the release reports one.
    script.press({20, 20})
        .nextFrame()
        .move({100, 20})
        .nextFrame()
        .move({300, 20})
        .nextFrame()
        .release();
    run();
    EXPECT_EQ(journal, (Journal{"Track:end"}));
    ASSERT_EQ(values.size(), 2u);
    EXPECT_NEAR(values[0], 0.5f, 1e-4f); // 80 of the 160 the handle can travel
    EXPECT_FLOAT_EQ(values[1], 1.0f);
    EXPECT_FLOAT_EQ(bar.value(), 1.0f);
    EXPECT_EQ(handle.uiRect()->screenRect(), (Rect{160, 0, 40, 40}));
}

TEST_F(Events, DraggingAScrollViewCancelsTheClickOfAButtonInIt) {
    auto& view = image(root(), "View", {0, 0}, {200, 100});
    view.sceneObject().add<RectMask>();
    auto& scroll = view.sceneObject().add<ScrollView>();
    // Content is 400 high in a view of 100, so it can travel 300. An offset of -300 puts its top
    // at 100, level with the top of the view, which is scrollY 1; an offset of 0 is scrollY 0.
    auto& content = element(view.sceneObject(), "Content", {0, -300}, {200, 400});
    scroll.setContent(&content);
    scroll.setHorizontal(false);
    // Item starts 300 up in a content that sits at -300, so on the screen it covers 0 to 50 and
    // the press at y = 20 lands on its button.
    auto& item = image(content.sceneObject(), "Item", {0, 300}, {200, 50});
    int clicks = 0;
    item.sceneObject().add<Button>().onClick.add([&] { ++clicks; });
    std::vector<vec2> changes;
    scroll.onValueChanged.add([&](vec2 p) { changes.push_back(p); });
    runtime.step();
    EXPECT_FLOAT_EQ(scroll.scrollY(), 1.0f) << "top edges aligned";

    script.press({100, 20})
        .nextFrame()
        .move({100, 60})
        .nextFrame()
        .move({100, 120})
        .nextFrame()
        .release();
    run();
    EXPECT_EQ(clicks, 0);
    // The pointer went from 20 to 120, so the content rose by the full 100, from -300 to -200,
    // with nothing lost to the drag threshold. 200 of the 300 are left, hence 2/3.
    EXPECT_EQ(content.anchorOffset(), vec2(0, -200));
    EXPECT_NEAR(scroll.scrollY(), 2.0f / 3, 1e-4f);
    ASSERT_FALSE(changes.empty());
    EXPECT_NEAR(changes.back().y, 2.0f / 3, 1e-4f);

    // Dragging further than the content reaches stops at the end.
    script.press({100, 20}).nextFrame().move({100, 400}).nextFrame().release();
    // A rise of 380 from -200 would end at 180, but the content is held at 0.
    run();
    EXPECT_FLOAT_EQ(scroll.scrollY(), 0.0f);
    EXPECT_EQ(content.anchorOffset(), vec2(0, 0));

    // The item is now above the viewport: clipped, so neither hit nor clicked.
    EXPECT_TRUE(hitNames({100, 320}).empty());
    // With the content at 0 the item covers 300 to 350, far above the view's top at 100. The mask
    // alone keeps it from being hit, as the check after switching the mask off shows.
    script.tap({100, 320});
    run();
    EXPECT_EQ(clicks, 0);
    view.sceneObject().get<RectMask>()->setEnabled(false);
    EXPECT_EQ(hitNames({100, 320}), (std::vector<std::string>{"Item"}));
}

TEST_F(Events, ScrollViewAndItsScrollbarMoveTogether) {
    auto& view = image(root(), "View", {0, 0}, {200, 100});
    auto& scroll = view.sceneObject().add<ScrollView>();
    auto& content = element(view.sceneObject(), "Content", {0, -300}, {200, 400});
    scroll.setContent(&content);
    auto& area = image(root(), "Area", {210, 0}, {20, 100});
    auto& handle = image(area.sceneObject(), "Handle", {0, 0}, {0, 0});
    auto& bar = area.sceneObject().add<Scrollbar>();
    // With this direction the bar's value 1 is at the top, which agrees with scrollY.
    bar.setDirection(ScrollbarDirection::BottomToTop);
    bar.setHandleRect(handle.uiRect());
    scroll.setVerticalScrollbar(&bar);
    std::vector<float> seen;
    scroll.onValueChanged.add([&](vec2 p) { seen.push_back(p.y); });
    runtime.step();
    EXPECT_FLOAT_EQ(bar.value(), 1.0f);
    // The view shows 100 of the 400 units of content.
    EXPECT_FLOAT_EQ(bar.size(), 0.25f);
    EXPECT_TRUE(seen.empty()) << "nothing changed yet";

    // The content is checked before the next step, so it has to move within setValue itself. The
    // single entry in `seen` shows that bar and view do not set each other off again.
    bar.setValue(0); // as a browser does when it opens
    EXPECT_EQ(content.anchorOffset(), vec2(0, 0));
    runtime.step();
    EXPECT_EQ(seen, std::vector<float>{0});

    content.transform().setLocalPosition({0, -150, 0}); // moved from code
    runtime.step();
    // The content stands 150 below its end position out of a range of 300, so the bar reads 0.5.
    // The view picks up a move it did not make itself and reports it once.
    EXPECT_FLOAT_EQ(bar.value(), 0.5f);
    EXPECT_EQ(seen.size(), 2u);

    bar.setValueQuietly(0.25f);
    EXPECT_EQ(content.anchorOffset(), vec2(0, -150)) << "without notification nothing follows";
}

TEST_F(Events, ObjectsMadeInactiveDuringAClickAreSafe) {
    auto& a = image(root(), "A", {0, 0}, {100, 100});
    auto& button = a.sceneObject().add<Button>();
    // The object goes inactive while its own click is still being delivered. It is not destroyed,
    // so `a` can still be used afterwards, and the second tap finds nothing at that place.
    button.onClick.add([&] { a.sceneObject().setActive(false); });
    script.tap({50, 50}).nextFrame().tap({50, 50});
    run();
    EXPECT_FALSE(a.sceneObject().activeFlag());
    EXPECT_TRUE(hitNames({50, 50}).empty());
}

TEST_F(Events, AClickThatSwitchesTheEventSystemOffEndsItsPass) {
    auto& a = image(root(), "A", {0, 0}, {100, 100});
    int clicks = 0;
    a.sceneObject().add<Button>().onClick.add([&] {
        ++clicks;
        events->sceneObject().setActive(false);
    });
    // Both fingers are on the button, so a count of 1 means that the second finger's click was
    // dropped once the first had switched the router off.
    script.tap({50, 50}).tap({60, 60}, 1, 1); // a second finger in the same frames
    run();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(PointerRouter::current(), nullptr);
    // A new tap has to work after the router comes back, so the cut-off pass may not leave a
    // pointer that counts as held.
    events->sceneObject().setActive(true);
    script.tap({50, 50});
    run();
    EXPECT_EQ(clicks, 2);
}

TEST_F(Events, ScrollViewGlidesAfterAFlickAndElasticEndsSpringBack) {
    auto& view = image(root(), "View", {0, 0}, {200, 100});
    view.sceneObject().add<RectMask>();
    auto& scroll = view.sceneObject().add<ScrollView>();
    auto& content = element(view.sceneObject(), "Content", {0, -300}, {200, 400});
    scroll.setContent(&content);
    scroll.setHorizontal(false);
    scroll.setInertia(true);
    runtime.step();

    // A flick up 40 px a frame: the content goes on after the finger lifts, slowing down.
    script.press({100, 10}).nextFrame().move({100, 50}).nextFrame().move({100, 90}).nextFrame();
    script.release({100, 90});
    run();
    // Taken after the release has been handled; whatever is added to the offset from here on is
    // glide, since no finger is down.
    const float released = content.anchorOffset().y;
    EXPECT_GT(scroll.velocity().y, 0) << "gliding";
    runtime.step(10);
    const float later = content.anchorOffset().y;
    EXPECT_GT(later, released);
    // Long enough for the glide to die out. The velocity is then compared with exactly zero, so it
    // may not just fade towards it.
    runtime.step(600);
    EXPECT_EQ(scroll.velocity(), vec2(0)) << "it comes to rest";
    EXPECT_GE(scroll.scrollY(), 0.0f);
    EXPECT_LE(scroll.scrollY(), 1.0f) << "clamped at the end";

    // Elastic: pulled 60 px past the top, it shows less than 60 and springs back on release.
    scroll.setInertia(false);
    scroll.setEnds(ScrollEnds::Elastic);
    // Puts the content back to its top end, so that the whole pull that follows goes past the end.
    scroll.setScrollY(1);
    runtime.step();
    const float top = content.anchorOffset().y;
    // The pointer goes down from 90 to 30, which pulls the content below its top position; hence
    // `top` minus the offset is positive. There is no release yet, so the pull can be measured
    // while it is held.
    script.press({100, 90}).nextFrame().move({100, 60}).nextFrame().move({100, 30}).nextFrame();
    runtime.step(3);
    const float pulled = top - content.anchorOffset().y;
    EXPECT_GT(pulled, 0);
    EXPECT_LT(pulled, 60) << "resistance past the end";
    script.release({100, 30});
    runtime.step(60);
    EXPECT_NEAR(content.anchorOffset().y, top, 0.5f) << "back at the end";
}

namespace {

// A collider for the test's own ray caster: a sphere around its object.
struct Ball : BehaviourComponent<Ball> {
    float radius = 0.5f;
};

// Counts the taps its object gets.
struct Tapped : BehaviourComponent<Tapped> {
    int taps = 0;
    void onTap() override { ++taps; }
};

// The nearest live Ball along the ray, as a physics world answers.
SceneObject* castAtBalls(const Ray& ray) {
    SceneObject* nearest = nullptr;
    // Distance along the ray to the closest ball so far, starting beyond anything in the test.
    float best = 1e30f;
    for (Ball* b : scenes().findAll<Ball>()) {
        if (!b->isLive()) continue;
        vec3 to = b->transform().position() - ray.origin;
        // How far along the ray the point closest to the ball's centre lies; this takes a
        // direction of length 1. For a ray from the origin along +z and a ball at (0, 0, 10),
        // `along` is 10 and `miss` is 0, within the radius of 0.5.
        float along = glm::dot(to, ray.direction);
        float miss = glm::length(to - ray.direction * along);
        // A ball behind the ray's origin has a negative `along` and is left out. Balls are ranked
        // by their centres, not by where the ray enters them, and at equal distance the first one
        // found stays.
        if (along > 0 && miss <= b->radius && along < best)
            best = along, nearest = &b->sceneObject();
    }
    return nearest;
}

} // namespace

TEST_F(Events, APressNoUiTargetTookTapsTheObjectWhoseColliderTheRayHits) {
    auto& camera = SceneObject::create("Main Camera");
    camera.setTag(Camera::MainCameraTag);
    auto& cam = camera.add<Camera>();
    auto& ball = SceneObject::create("ball");
    ball.transform().setPosition({0, 0, 10});
    ball.add<Ball>();
    auto& first = ball.add<Tapped>();
    auto& second = ball.add<Tapped>();
    auto& off = ball.add<Tapped>();
    off.setEnabled(false);
    // The caster is set on the class, not on this fixture's router, which is one more reason for
    // the test to put it back to null before it ends.
    PointerRouter::setSceneRayCaster(castAtBalls);

    // Asking the camera where the ball appears keeps the taps on it whatever the lens or the
    // screen size. Cover is then laid around that point, 20 px to each side.
    const vec3 centre = cam.worldToScreenPoint({0, 0, 10});
    const vec2 onBall{centre.x, centre.y};
    auto& cover = image(root(), "Cover", onBall - vec2(20), {40, 40});
    int clicks = 0;
    cover.sceneObject().add<Button>().onClick.add([&] { ++clicks; });

    script.tap(onBall); // the UI is in front: it takes the touch
    run();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(first.taps, 0);

    cover.sceneObject().setActive(false);
    script.tap(onBall); // nothing of the UI there now: into the scene
    run();
    EXPECT_EQ(first.taps, 1) << "once, at the press";
    EXPECT_EQ(second.taps, 1) << "every live component of the object";
    EXPECT_EQ(off.taps, 0);

    // Cover is inactive by now, so the corner is free of UI and the ray is really cast.
    script.tap({5, 5}); // the ray misses
    run();
    EXPECT_EQ(first.taps, 1);

    PointerRouter::setSceneRayCaster(nullptr); // no colliders: nothing to tap
    script.tap(onBall);
    run();
    EXPECT_EQ(first.taps, 1);
}
