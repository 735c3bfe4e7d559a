// The 360° viewer as a person uses it: the found product's "_vr" content stands around the
// camera while the viewer is open and goes with it; a station picked in the picker is the one
// shown at the next entry; the panoramas come from workers, the maker's own picture first.
#include "app/ar/ARCamObject.h"
#include "app/foundation/MainPath.h"
#include "app/ui/PanelDescUI.h"
#include "app/ui/UIManager.h"
#include "app/viewer/CreateAndAddObject.h"
#include "engine/animation/Animator.h"
#include "engine/bundles/Bundle.h"
#include "engine/core/Log.h"
#include "engine/physics/Collider.h"
#include "engine/render/Camera.h"
#include "engine/render/MeshView.h"
#include "engine/sensors/DeviceRotation.h"
#include "engine/sensors/ScriptedRotation.h"
#include "scenes/ArScene.h"
#include "scenes/Panorama.h"
#include "scenes/SceneTestBed.h"
#include "tools/SampleContent.h"

#include <filesystem>
#include <fstream>
#include <set>

using namespace varnelar;
using engine::SceneObject;

namespace {

// The base constructor runs first, so the platform and the redirected folders are in place before
// MainPath is asked for its root. A test puts files under that root, opens the AR screen, then
// goes in and out with enter() and leave(), which click the drawn buttons.
struct Viewer : testing_support::SceneTestBed {
    std::string root; // the storage root

    Viewer() : SceneTestBed(engine::Platform::Android) {
        root = MainPath::resolve().storageRoot;
        // The temporary folder starts out empty, and neither copy_file nor an ofstream makes a
        // missing folder.
        std::filesystem::create_directories(root);
    }
    // Runs before the bed's destructor, so rt is still there to step. The rotation source is set
    // through a static call and would outlast the test, even one that a failed ASSERT ended early.
    ~Viewer() override {
        engine::DeviceRotation::setSource(nullptr);
        // Bundles still being decoded are stepped to their end before the runtime goes.
        while (engine::Bundle::decoding() > 0)
            rt->step();
    }
    // Writes the whole sample set to one side and copies just the named bundles, so what a test
    // leaves out is absent from the storage root. Names are joined to root without a slash, so
    // root has to end in one. copy_file throws if the target exists, so a name can be placed once
    // per test.
    void placeSampleBundles(std::initializer_list<const char*> names) {
        const auto sample = std::filesystem::path(tmp.path()) / "sample";
        tools::writeSampleContent(sample);
        for (const char* name : names)
            std::filesystem::copy_file(sample / "bundles" / name, root + name);
    }
    // Brings the AR screen to the state after a found marker without any camera picture: cover
    // off, marker name set, feature panel on. Preferences that a viewer test depends on are set
    // before this call.
    void openArScreen() {
        rt->scenes().loadSceneNow(scenes::ArName);
        rt->step(2);
        auto& ui = *UIManager::instance;
        ui.BlankScreen->setActive(false);
        ui.AssetMarker(true);
        ui.currentScannedMarker = "varnelar_tidegrid";
        ui.AksesFeature(ui.currentScannedMarker);
        // The VRMode button that enter() clicks sits in this panel.
        ui.SP_Features->setActive(true);
        rt->step();
    }
    // click() steps four frames, so a check right after this call sees the viewer a few frames
    // after the tap.
    void enter() { click("ArUi/SP_Features/VRMode"); }
    void leave() {
        click("ViewerRig/ViewerUi/BackButton");
        rt->step(); // destroys are deferred to the frame's end
    }
    // Steps until `done` or 600 frames.
    template <class F> bool stepUntil(F done) {
        // The condition is tested before each step, so one that already holds costs no frame.
        for (int i = 0; i < 600 && !done(); ++i)
            rt->step();
        // Asked once more to tell success from running out of frames; `done` must therefore bear
        // being called again after it was true.
        return done();
    }
    // Gives null both without a content view and without the named child, so it can be polled
    // while a bundle loads. Inactive objects are found too; being shown needs a check of its own.
    SceneObject* vrContent(const char* name) const {
        auto* view = lookUp("ViewerRig/ContentView");
        if (!view) return nullptr;
        auto* t = view->transform().find(name);
        return t ? &t->sceneObject() : nullptr;
    }
    // Without a sphere the name is empty, which turns up as a failed comparison instead of a null
    // access.
    std::string sphereMaterial() const {
        auto* sphere = CreateAndAddObject::Current->SphrereObj();
        return sphere ? sphere->get<engine::MeshView>()->commonMaterial()->name() : "";
    }
};

} // namespace

TEST_F(Viewer, TheFoundProductsVrContentSwimsAroundTheCameraAndGoesWhenTheViewerCloses) {
    placeSampleBundles({"varnelar_tidegrid_vr"});
    engine::Preferences::setString("OnAssetsVR", "varnelar_tidegrid");
    openArScreen();
    enter();
    EXPECT_TRUE(shown("ViewerRig/ViewerUi/IsLoaderBlue")) << "the themed picture while it loads";
    ASSERT_TRUE(stepUntil([&] { return vrContent("varnelar_tidegrid_vr") != nullptr; }));
    SceneObject* content = vrContent("varnelar_tidegrid_vr");
    EXPECT_TRUE(content->isActiveInTree());
    EXPECT_FALSE(shown("ViewerRig/ViewerUi/IsLoaderBlue"));
    // Compared by address: the shared reference must name the very object found by path, not a
    // second view.
    EXPECT_EQ(ARCamObject::instance->ContentView.get(), lookUp("ViewerRig/ContentView"));

    // The creatures are around the viewer's camera at a distance one can see them from, and
    // they move: the school turns about the camera.
    auto* camera = lookUp("ViewerRig/Holder/GvrCamera");
    auto fish = content->findAllInTree<engine::Animator>(true);
    ASSERT_EQ(fish.size(), 1u) << "one animator plays the whole scene";
    EXPECT_EQ(fish[0]->currentState(), "swim");
    std::vector<engine::vec3> before;
    int creatures = 0;
    // Lists the children of every "school_" object in child order. Two calls give the same order
    // as long as the tree is unchanged, which lets before[i] be matched with the i-th fish later.
    auto fishOf = [&] {
        std::vector<engine::Transform*> all;
        for (int s = 0; s < content->transform().childCount(); ++s) {
            auto& school = content->transform().child(s);
            if (school.sceneObject().name().rfind("school_", 0) != 0) continue;
            for (int f = 0; f < school.childCount(); ++f)
                all.push_back(&school.child(f));
        }
        return all;
    };
    for (auto* f : fishOf()) {
        // Measured from the camera, not the origin; nearer than 2 or farther than 5.5 fails.
        const float d = glm::length(f->position() - camera->transform().position());
        EXPECT_GT(d, 2.0f) << f->sceneObject().name();
        EXPECT_LT(d, 5.5f) << f->sceneObject().name();
        before.push_back(f->position());
        ++creatures;
    }
    // Without this an empty scene would pass below, as 0 moved fish equal 0 creatures.
    EXPECT_GE(creatures, 6);
    rt->step(60);
    int moved = 0, i = 0;
    // Each comparison adds 1 or 0, so the sum counts the fish that went more than 0.1 from their
    // stored position.
    for (auto* f : fishOf())
        moved += glm::length(f->position() - before[std::size_t(i++)]) > 0.1f;
    EXPECT_EQ(moved, creatures) << "a second later every fish has swum on";

    // The Ref reads as false once its object is destroyed, whereas the plain pointer `content`
    // would dangle after leave().
    const engine::Ref<SceneObject> copy(content);
    leave();
    EXPECT_FALSE(copy) << "leaving destroys the product's copy";
    EXPECT_FALSE(lookUp("ViewerRig/ContentView")) << "leaving destroys the content view";
    EXPECT_FALSE(ARCamObject::instance->ContentView);

    // The next entry loads it again, into a fresh view.
    enter();
    ASSERT_TRUE(stepUntil([&] { return vrContent("varnelar_tidegrid_vr") != nullptr; }));
    // One child means that nothing from the first visit was carried over.
    EXPECT_EQ(lookUp("ViewerRig/ContentView")->transform().childCount(), 1);
}

TEST_F(Viewer, ATappedCreatureAroundTheViewerShowsItsDescriptionThere) {
    placeSampleBundles({"varnelar_tidegrid_vr"});
    engine::Preferences::setString("OnAssetsVR", "varnelar_tidegrid");
    openArScreen();
    enter();
    ASSERT_TRUE(stepUntil([&] { return vrContent("varnelar_tidegrid_vr") != nullptr; }));
    auto& panel = *PanelDescUI::panelDescUI;
    // There is one description panel; the viewer takes it over as a child of its own UI while
    // open.
    EXPECT_EQ(panel.PanelUI->parent(), lookUp("ViewerRig/ViewerUi")) << "lent to the viewer";
    auto* camera = object("ViewerRig/Holder/GvrCamera/MonoCamera").get<engine::Camera>();
    auto fish = vrContent("varnelar_tidegrid_vr")->findAllInTree<ActiveDescButton>();
    ASSERT_FALSE(fish.empty());
    // The phone turned towards the first fish.
    ActiveDescButton* seen = nullptr;
    // Takes the first object whose name starts with "fish_"; other tappable content is passed
    // over.
    for (auto* f : fish)
        if (!seen && f->sceneObject().name().rfind("fish_", 0) == 0) seen = f;
    ASSERT_TRUE(seen);
    auto& device = engine::DeviceRotation::use<engine::ScriptedRotation>();
    device.activate();
    // Turns the scripted phone along the line from the camera to the fish, and the next step lets
    // the camera follow.
    device.set(
        engine::math::lookRotation(seen->transform().position() - camera->transform().position()));
    rt->step();
    const engine::vec3 at = camera->worldToScreenPoint(seen->transform().position());
    // z is the depth in front of the camera. A point behind it would also give an x and y, but no
    // tap there could hit the fish.
    ASSERT_GT(at.z, 1);
    // 270 is the middle of the 540 pixel wide screen; the 40 leave room for the fish swimming on
    // during the frame.
    EXPECT_NEAR(at.x, 270, 40);
    script->tap({at.x, at.y});
    rt->step(2);
    ASSERT_TRUE(panel.PanelUI->isActiveInTree());
    EXPECT_EQ(panel.textDes->text(), seen->valueDesc);
    EXPECT_EQ(panel.textDes->text().rfind("Reef fish. ", 0), 0u);

    engine::DeviceRotation::setSource(nullptr);
    leave();
    EXPECT_EQ(panel.PanelUI->parent(), lookUp("ArUi")) << "given back";
    EXPECT_FALSE(panel.PanelUI->activeFlag());
    // Giving back must restore the place among the siblings as well as the parent: with the cover
    // at index 7 the panel belongs at 6. Appended at the end it would be drawn over the cover.
    EXPECT_EQ(lookUp("ArUi/PanelDesc")->transform().siblingIndex(),
              lookUp("ArUi/BlankScreen")->transform().siblingIndex() - 1)
        << "in its place, under the cover";
}

TEST_F(Viewer, WithoutAVrBundleTheLoadingPictureGoesAndTheViewerShowsItsPanorama) {
    engine::Preferences::setString("OnAssetsVR", "varnelar_orbitdeck"); // ships no "_vr" bundle
    openArScreen();
    enter();
    ASSERT_TRUE(stepUntil([&] { return !shown("ViewerRig/ViewerUi/IsLoaderBlack"); }));
    EXPECT_FALSE(shown("ViewerRig/ViewerUi/IsLoaderBlue"));
    // The content view is made even when there is nothing to put into it, so the lookup is not
    // null here.
    EXPECT_EQ(lookUp("ViewerRig/ContentView")->transform().childCount(), 0);
    EXPECT_TRUE(CreateAndAddObject::Current->SphrereObj());
}

TEST_F(Viewer, AStationPickedInThePickerIsShownAtTheNextEntry) {
    openArScreen();
    enter();
    // The sphere's material carries the station's name, which is how these checks tell the
    // panoramas apart.
    EXPECT_EQ(sphereMaterial(), "Reef") << "no station stored: the template's";
    click("ViewerRig/ViewerUi/StationsButton");
    ASSERT_TRUE(shown("ViewerRig/ViewerUi/StationPicker"));
    click("ViewerRig/ViewerUi/StationPicker/Kelp Forest");
    EXPECT_FALSE(shown("ViewerRig/ViewerUi/StationPicker"));
    EXPECT_EQ(engine::Preferences::getString("nameStation"), "Kelp Forest");
    leave();
    // The sphere goes with the viewer, so what the second entry shows has to come from the stored
    // name.
    EXPECT_EQ(CreateAndAddObject::Current->SphrereObj(), nullptr);

    enter();
    EXPECT_EQ(sphereMaterial(), "Kelp Forest");
    // The station brings its own heading along with its picture.
    EXPECT_FLOAT_EQ(object("ViewerRig/StationPivot").transform().localEuler().y, 90);
}

TEST_F(Viewer, PanoramasComeFromTheMakersPictureThePackagedOnesTheCacheOrAreMadeOnWorkers) {
    // The maker's picture for the reef: twice as wide as high; one for the kelp forest that is
    // not, which is refused with a warning.
    auto makers = engine::Texture::create(1024, 512);
    // One plain colour per source, red here and blue for the packaged picture, shows later which
    // file a texture came from.
    makers->fill({1, 0, 0, 1});
    auto png = makers->encodeToPNG();
    std::ofstream(root + "panorama_reef", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    // 512 is an allowed width, so it is the shape alone that gets this picture refused: 512 is not
    // twice 512.
    auto square = engine::Texture::create(512, 512);
    png = square->encodeToPNG();
    std::ofstream(root + "panorama_kelp_forest", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));

    // The open ocean as the build packaged it with the app.
    folders.packagedAssetsFolder(tmp / "packaged");
    std::filesystem::create_directories(tmp / "packaged/Panoramas");
    auto packaged = engine::Texture::create(look::PanoramaWidth, look::PanoramaHeight);
    packaged->fill({0, 0, 1, 1});
    png = packaged->encodeToPNG();
    std::ofstream(tmp / "packaged/Panoramas/panorama_open_ocean.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));

    // Set up before the scene opens, so that the warning cannot come before the capture.
    engine::LogCapture log;
    openArScreen();
    auto* panoramas = ARCamObject::instance->sceneObject().get<StationPanoramas>();
    ASSERT_TRUE(panoramas);
    rt->step(30);
    EXPECT_FALSE(panoramas->ready()) << "nothing is made before the viewer is first entered";
    enter();
    ASSERT_TRUE(stepUntil([&] { return panoramas->ready(); }));
    // One entry per station in the order reef, kelp forest, open ocean. The refused square falls
    // through to a made picture.
    EXPECT_EQ(panoramas->sources(), (std::vector<std::string>{"content", "made", "packaged"}));
    EXPECT_EQ(panoramas->materials[2]->mainTexture()->getPixel(10, 10).b, 1.0f);
    auto reef = panoramas->materials[0]->mainTexture();
    // The maker's picture keeps its own size and is not scaled to the built-in width.
    EXPECT_EQ(reef->width(), 1024);
    EXPECT_EQ(reef->getPixel(100, 100).r, 1.0f);
    EXPECT_EQ(panoramas->materials[1]->mainTexture()->width(), look::PanoramaWidth);
    EXPECT_TRUE(log.contains("Panorama " + root +
                             "panorama_kelp_forest is 512x512; a panorama is twice as wide as "
                             "high, 512 to 8192 pixels wide. The station keeps its own picture"));

    // A second run reads what the first made.
    leave();
    rt->scenes().loadSceneNow(scenes::ArName);
    rt->step(2);
    openArScreen();
    // The earlier component was destroyed with its scene, so the pointer has to be fetched again.
    panoramas = ARCamObject::instance->sceneObject().get<StationPanoramas>();
    enter();
    ASSERT_TRUE(stepUntil([&] { return panoramas->ready(); }));
    // Just the made picture changes to "cache"; the maker's and the packaged one are still taken
    // from their own files.
    EXPECT_EQ(panoramas->sources(), (std::vector<std::string>{"content", "cache", "packaged"}));
}

TEST(Panorama, IsTheSameEachTimeMeetsItselfAtTheWrapAndHoldsOneColourAtThePoles) {
    constexpr int W = 256, H = 128;
    for (const auto& station : look::sampleStations()) {
        SCOPED_TRACE(station.name);
        const auto a = look::renderPanorama(station, W, H);
        EXPECT_EQ(a, look::renderPanorama(station, W, H));
        // Rows lie one after another: pixel (3, 2) is at 2 * 256 + 3 = 515.
        auto px = [&](int x, int y) { return a[std::size_t(y) * W + std::size_t(x)]; };
        // Sum of the three channel differences, 0 to 765, alpha left out. The bytes are widened to
        // int before subtracting, so a negative difference does not wrap.
        auto diff = [](engine::Rgba8 p, engine::Rgba8 q) {
            return std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
        };
        // Across the wrap the picture changes no more than between neighbouring columns do.
        double wrap = 0, inside = 0;
        for (int y = 0; y < H; ++y) {
            wrap += diff(px(W - 1, y), px(0, y));
            for (int x = 0; x + 1 < W; ++x)
                inside += diff(px(x, y), px(x + 1, y));
        }
        // There are 255 neighbouring pairs per row. Dividing by them leaves the change of an
        // average pair summed over the 128 rows, the same measure as `wrap`.
        inside /= W - 1;
        // The extra H allows one level per row, so a nearly flat picture does not fail on
        // rounding.
        EXPECT_LT(wrap, 3 * inside + H) << "wrap " << wrap << ", between columns " << inside;
        // The first and last rows circle the poles closely: nearly one colour each.
        for (int y : {0, H - 1}) {
            int spread = 0;
            for (int x = 1; x < W; ++x)
                spread = std::max(spread, diff(px(x, y), px(0, y)));
            EXPECT_LE(spread, 12) << "row " << y;
        }
        // And the middle holds structure: silhouettes and floor, not a plain gradient.
        // And around the horizon it holds structure (silhouettes, floor), not a plain gradient
        // whose rows are each one tone.
        std::size_t most = 0;
        // Rows 48 to 71 of 128, a band around the middle.
        for (int y = H / 2 - 16; y < H / 2 + 8; ++y) {
            std::set<int> tones;
            // Channel sums are put into steps of 24, giving bands 0 to 31, so slight shading does
            // not count as a new tone.
            for (int x = 0; x < W; ++x)
                tones.insert((px(x, y).r + px(x, y).g + px(x, y).b) / 24);
            most = std::max(most, tones.size());
        }
        // One row with four bands is enough; a gradient running from top to bottom would give one
        // band per row.
        EXPECT_GE(most, 4u);
    }
}
