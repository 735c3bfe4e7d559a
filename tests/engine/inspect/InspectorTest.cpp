// The scene inspector's dump: objects by path with their flags, poses and declared fields, the
// kept-across-scenes scene beside the active one, and the same text for the same state.
#include "Parts.h"

#include "engine/core/Scene.h"
#include "engine/inspect/Inspector.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace engine;
using nlohmann::json;
using testing_support::Counter;
using testing_support::Links;

namespace {

// Builds the state that both tests dump: a scene registered under index 3 but loaded by name, plus
// a Keeper tree moved out of it. The single step makes the frame number 1. The returned runtime
// owns the state and must outlive its use.
std::unique_ptr<Runtime> harbour() {
    auto rt = std::make_unique<Runtime>(std::make_unique<ManualClock>());
    rt->scenes().registerScene("Harbour", 3, [](Scene& s) {
        auto& dock = s.createObject("Dock");
        dock.transform().setLocalPosition({10, 0, 0});
        dock.transform().setLocalScale({2, 2, 2});
        auto& boat = SceneObject::create("Boat", dock.transform());
        // 0.1f is not exactly 0.1, which exposes a dump that prints the float with the digits of a
        // double.
        boat.transform().setLocalPosition({0.1f, 1, 0});
        boat.transform().setLocalEuler({0, 90, 0});
        auto& counter = boat.add<Counter>();
        // Shares its parent and name with the first Boat, so a path alone would be ambiguous. The
        // dump tells them apart by adding [1] to the later one.
        SceneObject::create("Boat", dock.transform()).setActive(false); // a same-named sibling
        auto& label = SceneObject::create("Label", dock.transform()).add<Text>();
        label.setText("Pier 4");
        auto& fill = SceneObject::create("Fill", dock.transform()).add<Image>();
        fill.setFillAmount(0.25f);
        fill.setColor({1, 0.5f, 0, 1});
        auto& links = dock.add<Links>();
        links.inner = &boat;
        links.innerCounter = &counter;
        auto& button = SceneObject::create("Go", dock.transform()).add<Button>();
        bind(button.onClick, counter, "add", 2.0);
        // A handler made from code has no operation name, unlike the binding above it.
        button.onClick.add([] {});
        dock.setActive(true);
    });
    rt->scenes().loadSceneNow("Harbour");
    auto& keeper = SceneObject::create("Keeper");
    rt->scenes().keepAcrossScenes(keeper);
    SceneObject::create("Hidden", keeper.transform()).setActive(false);
    // find() also returns a child that is switched off. Inside stays active itself, and only its
    // parent keeps it from being live.
    SceneObject::create("Inside", keeper.transform().find("Hidden")->sceneObject().transform());
    rt->step();
    return rt;
}

// Searches the component array by type name and returns a copy of the fields. A missing type marks
// the test as failed but does not stop it.
json fieldsOf(const json& object, const std::string& type) {
    for (auto& c : object["components"])
        if (c["type"] == type) return c["fields"];
    ADD_FAILURE() << "no " << type;
    return {};
}

} // namespace

TEST(Inspector, DumpsObjectsByPathWithFlagsPosesAndFields) {
    auto rt = harbour();
    json dump = json::parse(inspect::dump(*rt));
    EXPECT_EQ(dump["frame"], 1);
    const json& active = dump["scenes"]["active"];
    EXPECT_EQ(active["name"], "Harbour");
    EXPECT_EQ(active["buildIndex"], 3);
    const json& objects = active["objects"];
    std::vector<std::string> paths;
    // The parsed json object keeps its keys sorted, so this list is alphabetical whatever order
    // the dump wrote: Label was created before Fill and Go but comes last.
    for (auto& [path, _] : objects.items())
        paths.push_back(path);
    EXPECT_EQ(paths, (std::vector<std::string>{"/Dock", "/Dock/Boat", "/Dock/Boat[1]", "/Dock/Fill",
                                               "/Dock/Go", "/Dock/Label"}));

    const json& boat = objects["/Dock/Boat"];
    EXPECT_EQ(boat["localPosition"], json::parse("[0.1, 1, 0]")) << "rounded to float precision";
    // World position is the dock's position plus its scale times the local one: 10 + 2 * 0.1 =
    // 10.2 and 0 + 2 * 1 = 2. Json numbers compare by value, so 2 and 2.0 are equal here.
    EXPECT_EQ(boat["position"], json::parse("[10.2, 2, 0]"));
    EXPECT_EQ(boat["localRotation"], json::parse("[0, 90, 0]"));
    EXPECT_EQ(boat["scale"], json::parse("[2, 2, 2]"));
    EXPECT_EQ(boat["localScale"], json::parse("[1, 1, 1]"));
    EXPECT_EQ(objects["/Dock/Boat[1]"]["active"], false);
    EXPECT_EQ(objects["/Dock/Boat[1]"]["live"], false);

    EXPECT_EQ(fieldsOf(objects["/Dock/Label"], "Text")["text"], "Pier 4");
    const json fill = fieldsOf(objects["/Dock/Fill"], "Image");
    EXPECT_EQ(fill["fillAmount"], 0.25);
    EXPECT_EQ(fill["color"], json::parse("[1, 0.5, 0, 1]"));
    EXPECT_EQ(fill["sprite"], nullptr);

    const json links = fieldsOf(objects["/Dock"], "Links");
    EXPECT_EQ(links["inner"], "/Dock/Boat");
    // A Ref to a component is written as its object's path followed by # and the type, while a Ref
    // to an object is the path alone.
    EXPECT_EQ(links["innerCounter"], "/Dock/Boat#Counter");
    EXPECT_EQ(links["outerCounter"], nullptr);
    EXPECT_EQ(links["_mood"], "Stormy");
    EXPECT_EQ(links["offset"], json::parse("[1, 2, 3]"));
    EXPECT_EQ(fieldsOf(objects["/Dock/Go"], "Button")["onClick"],
              json::parse(R"([{"call": "Counter.add", "target": "/Dock/Boat#Counter"},
                              {"call": null, "target": "code"}])"));

    const json& kept = dump["scenes"]["kept"]["objects"];
    // Must come first and be fatal, because operator[] on a const json has undefined behaviour for
    // an absent key.
    ASSERT_TRUE(kept.contains("/Keeper/Hidden/Inside"));
    EXPECT_EQ(kept["/Keeper/Hidden/Inside"]["active"], true);
    EXPECT_EQ(kept["/Keeper/Hidden/Inside"]["live"], false) << "its parent is off";
}

TEST(Inspector, TheSameStateGivesTheSameTextAndAChangeShowsInIt) {
    auto rt = harbour();
    // No step may come between the two dumps, since the frame number is part of the text.
    std::string first = inspect::dump(*rt), second = inspect::dump(*rt);
    EXPECT_EQ(first, second);
    // This lookup takes the path without the leading slash that the dump puts before it.
    scenes().find("Dock/Fill")->get<Image>()->setFillAmount(0.5f);
    EXPECT_NE(inspect::dump(*rt), first);
}
