// Tapping a creature of found content opens the description panel with the text its bundle
// gives it; a part without a description, and content that is hidden, open nothing.
#include "app/ar/MarqenImageTrackableEventHandler.h"
#include "app/ar/PublicManager.h"
#include "app/foundation/MainPath.h"
#include "app/ui/PanelDescUI.h"
#include "app/ui/UIManager.h"
#include "engine/bundles/Bundle.h"
#include "engine/physics/Collider.h"
#include "engine/render/Camera.h"
#include "engine/tracking/ImageTarget.h"
#include "engine/tracking/ImageTracker.h"
#include "scenes/ArScene.h"
#include "scenes/SceneTestBed.h"
#include "tools/SampleContent.h"
#include "tools/VrContent.h"

#include <filesystem>
#include <fstream>

using namespace varnelar;
using engine::SceneObject;

namespace {

// Puts sample markers and bundles into the app's storage and lets the AR scene load them itself.
// The order matters: the files have to be there before the scene starts to look for content.
struct Descriptions : testing_support::SceneTestBed {
    Descriptions() : SceneTestBed(engine::Platform::Android) {
        const auto paths = MainPath::resolve();
        const std::string root = paths.storageRoot, markers = MainPath::markerFolderOf(root);
        std::filesystem::create_directories(root);
        std::filesystem::create_directories(markers);
        const auto sample = std::filesystem::path(tmp.path()) / "sample";
        tools::writeSampleContent(sample);
        for (const char* name : {"varnelar_tidegrid", "varnelar_sampletidegrid"}) {
            std::filesystem::copy_file(sample / "markers" / (std::string(name) + ".jpg"),
                                       markers + name + ".jpg");
            // Folder and name are simply joined, so both `root` and `markers` have to end with a
            // separator. The bundle goes straight into the root and has no extension, while the
            // picture goes into the marker folder as a .jpg.
            std::filesystem::copy_file(sample / "bundles" / name, root + name);
        }
        rt->scenes().loadSceneNow(scenes::ArName);
        rt->step();
        // The pages are placed by hand, not by the tracker.
        rt->scenes()
            .find(scenes::ar::Camera)
            ->get<engine::tracking::ImageTracker>()
            ->setEnabled(false);
        // Loading is spread over frames, so it is polled. Running out of the 600 frames raises no
        // error here; the first test asserts that the content is ready.
        for (int i = 0; i < 600 && !PublicManager::publicManager->isAssetReady(); ++i)
            rt->step();
    }
    // Runs before the base class is torn down, so `rt` still works and can be stepped until no
    // bundle is being decoded any more.
    ~Descriptions() override {
        while (engine::Bundle::decoding() > 0)
            rt->step();
    }
    // Shows the page's content 0.6 m in front of the AR camera, as a found event does.
    SceneObject& showPage(const char* name) {
        auto& page = *rt->scenes().find(name);
        page.transform().setPosition({0, 0, 0.6f});
        page.transform().setEuler({-90, 0, 0});
        // Raises the event directly, since the tracker is off. The handler on the same page reacts
        // to it, and its MyObject is the content that is returned.
        page.get<engine::tracking::ImageTarget>()->found.raise();
        rt->step(2);
        return *page.get<MarqenImageTrackableEventHandler>()->MyObject;
    }
    // Taps where the part appears on the screen: the collider's centre, or the part's own origin
    // if it has none, is taken from local to world space and then to pixels. It does not ask
    // whether the part is visible, which lets a test tap where hidden content stood.
    void tapOn(const SceneObject& part) {
        auto* camera = rt->scenes().find(scenes::ar::Camera)->get<engine::Camera>();
        const auto* collider = part.get<engine::Collider>();
        const engine::vec3 at = camera->worldToScreenPoint(
            part.transform().transformPoint(collider ? collider->center() : engine::vec3(0)));
        script->tap({at.x, at.y});
        // Gives the tap frames enough to be pressed, released and answered before the caller looks
        // at the panel.
        rt->step(4);
    }
    PanelDescUI& panel() const { return *PanelDescUI::panelDescUI; }
};

} // namespace

TEST_F(Descriptions, ATappedCreatureOpensThePanelWithItsText) {
    ASSERT_TRUE(PublicManager::publicManager->isAssetReady());
    SceneObject& content = showPage("varnelar_tidegrid");
    auto described = content.findAllInTree<ActiveDescButton>();
    ASSERT_FALSE(described.empty()) << "the sample fish carries its description";
    EXPECT_FALSE(panel().PanelUI->activeFlag());

    tapOn(described[0]->sceneObject());
    // Stricter than the flag alone: the panel's parents have to be active too.
    ASSERT_TRUE(panel().PanelUI->isActiveInTree());
    EXPECT_EQ(panel().textDes->text(), "A reef fish. Its stripes break up its outline, so that a "
                                       "hunter loses it among the coral.");
    click("ArUi/PanelDesc/Close");
    EXPECT_FALSE(panel().PanelUI->activeFlag());

    // Lost: the content is hidden, and a tap where it stood opens nothing.
    rt->scenes().find("varnelar_tidegrid")->get<engine::tracking::ImageTarget>()->lost.raise();
    rt->step();
    tapOn(described[0]->sceneObject());
    EXPECT_FALSE(panel().PanelUI->activeFlag());
}

TEST_F(Descriptions, EachPageShowsItsOwnTextAndLaterEntriesKeepThem) {
    SceneObject& coral = showPage("varnelar_sampletidegrid");
    auto described = coral.findAllInTree<ActiveDescButton>();
    ASSERT_FALSE(described.empty());
    tapOn(described[0]->sceneObject());
    EXPECT_EQ(panel().textDes->text(), "Coral on a rock. Corals are animals: thousands of tiny "
                                       "polyps that build their own stone skeleton.");

    // A later entry clones from the content pool: the copies are as tappable.
    rt->scenes().loadSceneNow(scenes::ArName);
    rt->step();
    // Loading the scene again makes a new tracker, so the one switched off in the fixture no
    // longer counts.
    rt->scenes().find(scenes::ar::Camera)->get<engine::tracking::ImageTracker>()->setEnabled(false);
    // The pointer coming on is taken as the sign that the second entry is ready. It gets 60 frames
    // where the first load had 600, as the content is already in the pool.
    for (int i = 0; i < 60 && !UIManager::instance->GamePointer->activeFlag(); ++i)
        rt->step();
    SceneObject& again = showPage("varnelar_tidegrid");
    auto fish = again.findAllInTree<ActiveDescButton>();
    ASSERT_FALSE(fish.empty());
    tapOn(fish[0]->sceneObject());
    EXPECT_TRUE(panel().PanelUI->isActiveInTree());
    // Searching backwards from position 0 can match at the very start alone, so this checks that
    // the text begins with these words.
    EXPECT_EQ(panel().textDes->text().rfind("A reef fish.", 0), 0u);
}

TEST(DescriptionExtras, AreAddedToTheNamedNodeKeepingItsOtherExtras) {
    const std::string glb = tools::sampleBundle("x", tools::SampleModel::Coral, 1);
    // The quotes in the text are there on purpose: they have to be escaped when written into the
    // model's JSON, or the bundle could not be read back below.
    const std::string described = tools::withDescription(glb, "coral", "Pink \"branching\" coral");
    // No node has this name, so the bytes come back unchanged.
    EXPECT_EQ(tools::withDescription(glb, "nothing", "text"), glb);
    std::string error;
    auto bundle = engine::Bundle::fromBytes(
        {reinterpret_cast<const std::uint8_t*>(described.data()), described.size()}, "x", &error);
    ASSERT_TRUE(bundle) << error;
    EXPECT_EQ(bundle->info().colliders, 1) << "the collider is still there";
}
