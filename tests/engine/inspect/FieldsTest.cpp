// Copies made by copyObject follow their declared fields: Refs and subscribers that point into
// the copied subtree point at the copies; everything else stays. Operations by name.
#include "Parts.h"

#include "engine/core/Scene.h"
#include "engine/ui/Button.h"
#include "engine/ui/PointerEvent.h"

#include <gtest/gtest.h>

using namespace engine;
using testing_support::Counter;
using testing_support::Links;

namespace {

// SceneObject::create needs a running Runtime, so each test calls this first and holds the result
// until its end.
std::unique_ptr<Runtime> emptyScene() {
    auto rt = std::make_unique<Runtime>(std::make_unique<ManualClock>());
    rt->scenes().registerScene("Empty", 0, [](Scene&) {});
    rt->scenes().loadSceneNow(0);
    return rt;
}

// A panel template: a counter and a button inside it, bound four ways; a counter outside it.
struct Panel {
    SceneObject* root;
    Counter* inner;
    Button* button;
    Links* links;
};

// `lambdaCalls` is captured by reference and must outlive every click. Copies of the button share
// the capture, so their clicks count in the same variable.
Panel makePanel(Counter& outside, int& lambdaCalls) {
    auto& root = SceneObject::create("Panel");
    auto& target = SceneObject::create("Target", root.transform());
    auto& inner = target.add<Counter>();
    auto& button = SceneObject::create("Button", root.transform()).add<Button>();
    button.onClick.add(&inner, &Counter::hit);             // member function
    bind(button.onClick, inner, "hit");                    // operation
    bind(button.onClick, outside, "add", 1.0);             // a target outside the panel
    button.onClick.add([&lambdaCalls] { ++lambdaCalls; }); // code
    auto& links = root.add<Links>();
    links.inner = &target;
    links.innerCounter = &inner;
    links.outerCounter = &outside;
    // One entry of each sort: inside the panel, outside it, and the root of the copy itself.
    links.list = {&target, &outside.sceneObject(), &root};
    auto& doomed = SceneObject::create("Doomed", root.transform());
    links.gone = &doomed;
    // Destroyed before any copy is made, so `gone` is a Ref that was set once and is empty by the
    // time it is copied.
    Runtime::current().destroyNow(doomed);
    return {&root, &inner, &button, &links};
}

// Calls the button's tap handler directly, with a default event; no input system or hit test takes
// part.
void click(Button& button) {
    button.onTapped(PointerEvent{});
}

} // namespace

TEST(Copies, ACopiedButtonsClickReachesTheCopyEvenOnceTheTemplateIsGone) {
    auto rt = emptyScene();
    auto& outside = SceneObject::create("Outside").add<Counter>();
    int lambdaCalls = 0;
    Panel tmpl = makePanel(outside, lambdaCalls);
    auto& copyRoot = copyObject(*tmpl.root);
    // The copy is searched by name from its own root, so what is found belongs to the copy and not
    // to the template.
    auto* copyButton = copyRoot.transform().find("Button")->sceneObject().get<Button>();
    auto* copyInner = copyRoot.transform().find("Target")->sceneObject().get<Counter>();
    ASSERT_NE(copyInner, tmpl.inner);

    click(*copyButton);
    // One click gives two hits, as `hit` is bound twice: as a member function and as an operation.
    EXPECT_EQ(copyInner->hits, 2) << "member and operation bindings follow into the copy";
    EXPECT_EQ(tmpl.inner->hits, 0) << "the template's component is not called by the copy";
    EXPECT_EQ(outside.total, 1.0) << "a target outside the copied subtree stays";
    EXPECT_EQ(lambdaCalls, 1);

    // The other direction: the template still calls its own counter, and the copy's stays at 2.
    click(*tmpl.button);
    EXPECT_EQ(tmpl.inner->hits, 2);
    EXPECT_EQ(copyInner->hits, 2);

    // Takes the template's counter with it. A handler in the copy that still pointed there would
    // have lost its target, and the hits would not go from 2 to 4.
    rt->destroyNow(*tmpl.root);
    click(*copyButton);
    EXPECT_EQ(copyInner->hits, 4) << "the copy works on without its template";

    // Removing by identity finds the retargeted handler.
    copyButton->onClick.remove(copyInner, &Counter::hit);
    // Only the member function binding was removed. The operation binding still runs, so the click
    // adds one: 4 + 1 = 5.
    click(*copyButton);
    EXPECT_EQ(copyInner->hits, 5);
}

TEST(Copies, RefsIntoTheSubtreePointAtTheCopiesAndOthersStay) {
    auto rt = emptyScene();
    auto& outside = SceneObject::create("Outside").add<Counter>();
    int lambdaCalls = 0;
    Panel tmpl = makePanel(outside, lambdaCalls);
    auto& copy = copyObject(*tmpl.root);
    auto* links = copy.get<Links>();
    SceneObject* copyTarget = &copy.transform().find("Target")->sceneObject();

    EXPECT_EQ(links->inner.get(), copyTarget);
    EXPECT_EQ(links->innerCounter.get(), copyTarget->get<Counter>());
    EXPECT_EQ(links->outerCounter.get(), &outside);
    EXPECT_FALSE(links->gone) << "a Ref to an object that is gone stays empty";
    ASSERT_EQ(links->list.size(), 3u);
    EXPECT_EQ(links->list[0].get(), copyTarget);
    EXPECT_EQ(links->list[1].get(), &outside.sceneObject());
    EXPECT_EQ(links->list[2].get(), &copy);
    // Copying must not retarget the Refs of the source while it sets those of the copy.
    EXPECT_EQ(tmpl.links->inner.get(), &tmpl.root->transform().find("Target")->sceneObject())
        << "the template keeps its own Refs";
}

TEST(Copies, ATemplateWhoseTargetIsGoneCopiesToAButtonThatDoesNothing) {
    auto rt = emptyScene();
    auto& outside = SceneObject::create("Outside").add<Counter>();
    int lambdaCalls = 0;
    Panel tmpl = makePanel(outside, lambdaCalls);
    // With both counters gone, three of the four handlers have no target left before the copy is
    // made.
    rt->destroyNow(tmpl.inner->sceneObject());
    rt->destroyNow(outside.sceneObject());
    auto& copy = copyObject(*tmpl.root);
    auto* copyButton = copy.transform().find("Button")->sceneObject().get<Button>();
    click(*copyButton);
    EXPECT_EQ(lambdaCalls, 1) << "only the code handler is left to run";
    // Handlers without a target are skipped on a click but still counted in size().
    EXPECT_EQ(copyButton->onClick.size(), 4u);
}

TEST(Operations, CallWithTheArgumentTheirMethodTakes) {
    auto rt = emptyScene();
    auto& c = SceneObject::create("c").add<Counter>();
    struct Case {
        const char* method;
        const char* text;
        const char* error; // nullptr: the call is made
    };
    // Each row is a method, the text to parse and the expected refusal. Spaces around a number are
    // accepted, trailing letters are not, and empty text is good only for a method without an
    // argument.
    const Case cases[] = {
        {"hit", "", nullptr},
        {"hit", "5", "Counter.hit takes no argument, got '5'"},
        {"add", " 2.5 ", nullptr},
        {"add", "2.5x", "Counter.add takes a number, got '2.5x'"},
        {"add", "", "Counter.add takes a number, got ''"},
        {"setFlag", "true", nullptr},
        {"setFlag", "yes", "Counter.setFlag takes true or false, got 'yes'"},
        {"say", "VR Mode", nullptr},
        {"say", "", "Counter.say takes a text"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.method) + " '" + k.text + "'");
        const Operation* op = Operations::find("Counter", k.method);
        ASSERT_NE(op, nullptr);
        std::string error;
        auto argument = op->parseArgument(k.text, error);
        // A refused text gives no argument and the exact message; the row ends there, without a
        // call.
        if (k.error) {
            EXPECT_FALSE(argument);
            EXPECT_EQ(error, k.error);
            continue;
        }
        ASSERT_TRUE(argument) << error;
        EXPECT_TRUE(Operations::call(*op, c, *argument));
    }
    // The totals show that just the accepted rows reached the counter: one hit, 2.5 added once.
    EXPECT_EQ(c.hits, 1);
    EXPECT_EQ(c.total, 2.5);
    EXPECT_TRUE(c.flag);
    EXPECT_EQ(c.said, "VR Mode");

    EXPECT_EQ(Operations::find("Counter", "nope"), nullptr);
    // Listed in the order Parts.h registers them, not sorted.
    EXPECT_EQ(Operations::methodsOf("Counter"),
              (std::vector<std::string>{"hit", "add", "setFlag", "say"}));
    auto& other = SceneObject::create("o").add<Links>();
    // An empty Argument is what `hit` takes, so the component's type is the one reason left to
    // refuse.
    EXPECT_FALSE(Operations::call(*Operations::find("Counter", "hit"), other, Argument{}))
        << "a component of another type is refused";
    // The component is right here, but a bool is not converted to the number `add` takes.
    EXPECT_FALSE(Operations::call(*Operations::find("Counter", "add"), c, Argument{true}))
        << "an argument of the wrong kind is refused";
    EXPECT_EQ(c.hits, 1);
}
