// Content bundles read into the content pool on the first AR-scene entry and copied from it on
// later ones, the all-loaded step, the faults that must not keep the screen waiting, and the VR
// loader.
#include "ArFixture.h"

#include "app/ar/CheckAvailableAssets.h"
#include "app/ar/GetSceneLoader.h"
#include "app/ar/LoadBundle.h"
#include "app/ar/LoadContentBundle.h"
#include "app/ar/MarqenImageTrackableEventHandler.h"
#include "app/foundation/Preferences.h"
#include "engine/core/Log.h"
#include "engine/core/Math.h"
#include "engine/render/MeshView.h"
#include "tools/detail/GlbWriter.h"
#include "tools/detail/Mesh.h"

#include <nlohmann/json.hpp>

#include <cstring>
#include <filesystem>

using namespace artest;
using namespace varnelar;

namespace {

// Strict distance test within a thousandth of a unit. A point that could not be found must be
// given far off, as the pole test does with 1e9, so that it fails here.
bool near(engine::vec3 a, engine::vec3 b) {
    return glm::length(a - b) < 1e-3f;
}
// A quaternion and its negative are the same rotation, so the sign of the dot product is dropped.
// The product is the cosine of half the angle between the two: above 0.9999 means less than about
// 1.6 degrees apart. Both sides must have unit length for that to hold.
bool sameRotation(engine::quat a, engine::vec3 euler) {
    return std::abs(glm::dot(a, engine::math::euler(euler))) > 0.9999f;
}
std::string text(engine::vec3 v) {
    return std::to_string(v.x) + "," + std::to_string(v.y) + "," + std::to_string(v.z);
}
// Null when the target, its handler or the handler's MyObject is missing, so a test that expects
// null cannot tell these apart.
SceneObject* content(const std::string& marker) {
    auto* t = ArWorld::target(marker);
    auto* h = t ? t->get<MarqenImageTrackableEventHandler>() : nullptr;
    return h ? h->MyObject.get() : nullptr;
}
// Counts direct children only. The asset loader bears the marker's name too, so a child with
// LoadContentBundle is left out, and so is one already marked for destruction but not yet gone. A
// missing target gives 0.
int copiesOn(const std::string& marker) {
    int n = 0;
    if (auto* t = ArWorld::target(marker))
        for (auto& c : t->children())
            if (c->name() == marker && !c->isPendingDestroy() && !c->get<LoadContentBundle>()) ++n;
    return n;
}
bool has(const std::vector<std::string>& lines, const std::string& part) {
    for (auto& l : lines)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

} // namespace

using ContentPool = ArWorld;

TEST_F(ContentPool, FirstEntryLoadsEveryBundleBehindTheBusyIndicatorThenOpensTheScreen) {
    // The products must be in place before the scene is entered: one step later the total already
    // stands at 3.
    for (const char* name : {"reef_a", "reef_b", "reef_c"})
        addProduct(name);
    engine::LogCapture log;
    enterAr();
    rt->step();
    EXPECT_EQ(pool().TotalAssets(), 3);
    std::vector<int> counts;
    // Notes each new value of CountAssets while the load runs, for example 0, 1, 2. The reading
    // stops once all is loaded, because the counters are back at 0 by then and that drop would
    // break the check for rises of one.
    ASSERT_TRUE(stepUntil([&] {
        if (!allLoaded()) {
            EXPECT_TRUE(busy->activeFlag()) << "the busy indicator stays while bundles load";
            if (counts.empty() || counts.back() != pool().CountAssets())
                counts.push_back(pool().CountAssets());
        }
        return allLoaded();
    }));
    for (int i = 1; i < static_cast<int>(counts.size()); ++i)
        EXPECT_EQ(counts[i], counts[i - 1] + 1) << "one more target with each placement";
    EXPECT_FALSE(busy->activeFlag());
    // The all-loaded step puts both counters back to 0, so the next entry counts its targets from
    // the start. What tells later entries to copy from the pool is isAssetReady.
    EXPECT_EQ(pool().CountAssets(), 0);
    EXPECT_EQ(pool().TotalAssets(), 0);
    EXPECT_TRUE(pool().isAssetReady());
    // The AR screen as the all-loaded step leaves it.
    EXPECT_TRUE(ui().GamePointer->activeFlag());
    EXPECT_TRUE(ui().IsMarkerObject->activeFlag());
    EXPECT_TRUE(ARCamObject::instance->camera()->activeFlag());
    EXPECT_TRUE(SetUIManager::instance->PanelRecord->activeFlag());

    for (const char* name : {"reef_a", "reef_b", "reef_c"}) {
        SceneObject* c = content(name);
        ASSERT_TRUE(c) << name;
        EXPECT_EQ(c->parent(), target(name));
        EXPECT_FALSE(c->activeFlag()) << "hidden until found";
        EXPECT_TRUE(near(c->transform().localPosition(), {0, 0, 0}));
        // The quarter turn about X sits on the copy under the target. The pool's own entry stays
        // unturned, as checked below, so copies made from it later do not get the turn twice.
        EXPECT_TRUE(sameRotation(c->transform().localRotation(), {-90, 0, 0}));
        EXPECT_EQ(copiesOn(name), 1);
    }
    ASSERT_EQ(pool().PooledAsset().size(), 3u);
    for (auto& entry : pool().PooledAsset()) {
        EXPECT_FALSE(entry->activeFlag());
        // Entries hang under the pool's object and not under a target, so they do not go when the
        // AR scene is entered again and its targets are replaced.
        EXPECT_EQ(entry->parent(), &pool().sceneObject());
        EXPECT_TRUE(sameRotation(entry->transform().localRotation(), {0, 0, 0}));
    }
    EXPECT_FALSE(has(log.texts(), "not loaded"));
}

TEST_F(ContentPool, TheAssetLoaderStandsUnrotatedOnItsTarget) {
    addProduct("reef_a");
    enterAr();
    rt->step(); // the marker loader's start: the asset loader is placed, not yet run
    SceneObject* t = target("reef_a");
    ASSERT_TRUE(t);
    auto* check = t->get<CheckAvailableAssets>();
    ASSERT_TRUE(check && check->loader());
    EXPECT_EQ(check->loader()->parent(), t);
    EXPECT_EQ(check->loader()->name(), "reef_a");
    // The loader has no turn of its own; the -90 degrees about X belong to the content.
    EXPECT_TRUE(sameRotation(check->loader()->transform().localRotation(), {0, 0, 0}));
    EXPECT_EQ(check->loader()->get<LoadContentBundle>()->name, "reef_a");
    ASSERT_TRUE(stepUntil([&] { return allLoaded(); }));
}

// glTF as any tool writes it (+Y up, +Z front, one unit a page width) stands on its page: a pole
// one unit tall reaches one page width up the page's normal, its front points at the page's
// bottom edge and its +X at the right edge; a maker's scale or turn on the root is kept.
TEST_F(ContentPool, AGltfPoleStandsOnePageWidthTallAlongThePagesNormal) {
    // One bundle to write and the places where its three marked points must end up on the page.
    struct Case {
        const char* name;
        tools::detail::NodeTransform root;
        engine::vec3 top, front, right; // where the pole's top, front and right end up, in
                                        // page units (x right, y out of the page, z to the top)
    };
    // Together the expected places map a glTF point (x, y, z) to (x, y, -z) on the page: the front
    // at (0, 0, 0.5) lands at (0, 0, -0.5), towards the bottom edge. In the turned case the root
    // first carries (0, 0, 0.5) to (0.5, 0, 0), which the mapping leaves alone, and (0.5, 0, 0) to
    // (0, 0, -0.5), which becomes (0, 0, 0.5).
    const Case cases[] = {
        {"pole", {}, {0, 1, 0}, {0, 0, -0.5f}, {0.5f, 0, 0}},
        {"pole-half",
         {{0, 0, 0}, {1, 0, 0, 0}, glm::vec3(0.5f)},
         {0, 0.5f, 0},
         {0, 0, -0.25f},
         {0.25f, 0, 0}},
        // Turned a quarter to its left (about glTF +Y): the front faces the right edge.
        {"pole-turned",
         {{0, 0, 0}, glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0)), glm::vec3(1)},
         {0, 1, 0},
         {0.5f, 0, 0},
         {0, 0, 0.5f}},
    };
    for (const auto& c : cases) {
        tools::detail::GlbWriter w;
        const int material = w.addMaterial("white", {1, 1, 1, 1}, 0, 1);
        // The root has neither mesh nor parent and holds the maker's transform. It must bear the
        // bundle's name, since content is looked up by it.
        const int root = w.addNode(c.name, -1, -1, c.root);
        // Half-height 0.5, raised by 0.5: the shaft runs from y = 0 to y = 1, so its foot is on
        // the page and its head at the "top" node.
        w.addNode(
            "shaft",
            w.addMesh("shaft", tools::detail::ellipsoid({0.02f, 0.5f, 0.02f}, 8, 8), material),
            root, {{0, 0.5f, 0}});
        w.addNode("top", -1, root, {{0, 1, 0}});
        w.addNode("front", -1, root, {{0, 0, 0.5f}});
        w.addNode("right", -1, root, {{0.5f, 0, 0}});
        addMarker(c.name);
        writeFile(storageRoot() + c.name, w.write());
    }
    enterAr();
    rt->step();
    // Wherever the tracker holds the page.
    for (const auto& c : cases) {
        // The targets exist after the first step, and the content comes later. Moving and tilting
        // them shows that placement is relative to the target and does not rely on a page lying at
        // the origin.
        target(c.name)->transform().setPosition({0.3f, -0.2f, 2});
        target(c.name)->transform().setEuler({-70, 20, 5});
    }
    ASSERT_TRUE(stepUntil([&] { return allLoaded(); }));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SceneObject* placed = content(c.name);
        ASSERT_TRUE(placed);
        EXPECT_TRUE(sameRotation(placed->transform().localRotation(), {-90, 0, 0}));
        auto& page = target(c.name)->transform();
        auto at = [&](const char* node) {
            // The path starts with the bundle's root node, which is a child of the placed object.
            // So the -90 degree turn and the maker's own transform sit on two objects and neither
            // overwrites the other.
            auto* n = placed->transform().find(std::string(c.name) + "/" + node);
            // Measured in the page's own space, so the pose set above cancels out. A missing node
            // gives a far point, which fails the check without a null being followed.
            return n ? page.inverseTransformPoint(n->position()) : engine::vec3(1e9f);
        };
        EXPECT_TRUE(near(at("top"), c.top)) << text(at("top"));
        EXPECT_TRUE(near(at("front"), c.front)) << text(at("front"));
        EXPECT_TRUE(near(at("right"), c.right)) << text(at("right"));
        // The drawn shaft: from the page up to the top, one page width (times the maker's scale).
        auto* shaft = placed->transform().find(std::string(c.name) + "/shaft");
        ASSERT_TRUE(shaft);
        const auto* view = shaft->sceneObject().get<engine::MeshView>();
        ASSERT_TRUE(view && view->mesh());
        const auto b = view->mesh()->bounds();
        // The bounds are in the mesh's space and extents are half sizes: centre minus extents.y is
        // the foot, plus it the head. Going through the shaft's transform checks the drawn
        // geometry as well as the empty nodes.
        const engine::vec3 foot = page.inverseTransformPoint(
            shaft->transformPoint(b.center - engine::vec3(0, b.extents.y, 0)));
        const engine::vec3 head = page.inverseTransformPoint(
            shaft->transformPoint(b.center + engine::vec3(0, b.extents.y, 0)));
        EXPECT_TRUE(near(foot, {0, 0, 0})) << text(foot);
        EXPECT_TRUE(near(head, c.top)) << text(head);
    }
}

TEST_F(ContentPool, LaterEntriesCopyFromThePoolWithoutTheBundleFiles) {
    for (const char* name : {"reef_a", "reef_b"})
        addProduct(name);
    enterAr();
    ASSERT_TRUE(stepUntil([&] { return allLoaded(); }));
    // Kept to compare addresses after the second entry: the same object must still be there, not
    // an equal one made anew.
    SceneObject* pooled = pool().PooledAsset()[0].get();
    // Nothing may be read again: the files are gone.
    for (const char* name : {"reef_a", "reef_b"})
        ASSERT_TRUE(engine::FileSystem::deleteFile(storageRoot() + name));

    engine::LogCapture log;
    // Switched off by hand so that, if it is seen on later, the second entry itself has switched
    // it on.
    busy->setActive(false);
    enterAr();
    bool busyShown = false;
    ASSERT_TRUE(stepUntil([&] {
        // Gathered over the steps, since the indicator is off again by the time the loop ends.
        busyShown |= busy->activeFlag();
        return allLoaded();
    }));
    EXPECT_EQ(busyShown, true) << "shown once at scene start";
    EXPECT_FALSE(busy->activeFlag());
    for (const char* name : {"reef_a", "reef_b"}) {
        ASSERT_TRUE(content(name)) << name;
        EXPECT_TRUE(sameRotation(content(name)->transform().localRotation(), {-90, 0, 0}));
    }
    // Copying must not add to the pool, or each entry would place more copies than the last.
    EXPECT_EQ(pool().PooledAsset().size(), 2u);
    EXPECT_EQ(pool().PooledAsset()[0].get(), pooled) << "the pool outlives the scene";
    EXPECT_EQ(pool().CountAssets(), 0);
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(ContentPool, TwoPoolEntriesOfOneNameGiveTwoCopies) {
    addProduct("reef_a");
    addProduct("reef_b");
    enterAr();
    ASSERT_TRUE(stepUntil([&] { return allLoaded(); }));
    // Adds a pool entry under the given name, so the pool now holds two called reef_a and one
    // called reef_b. Whichever bundle the first entry came from, only the names matter to the
    // counts below.
    pool().GetAsset("reef_a", *pool().PooledAsset()[0]);

    enterAr();
    rt->step(); // targets made and counted
    // The total counts targets, not pool entries: 2, although the pool holds 3.
    EXPECT_EQ(pool().TotalAssets(), 2);
    rt->step(); // the loaders copy from the pool in their first frame
    EXPECT_EQ(copiesOn("reef_a"), 2);
    EXPECT_EQ(copiesOn("reef_b"), 1);
    // reef_a's two copies alone reached the total: the step ran, then reef_b counted on.
    EXPECT_TRUE(allLoaded());
    EXPECT_EQ(pool().TotalAssets(), 0);
}

TEST_F(ContentPool, MarkerWithoutPoolEntryOnALaterEntryStillLetsTheScreenOpen) {
    addProduct("reef_a");
    enterAr();
    ASSERT_TRUE(stepUntil([&] { return allLoaded(); }));
    addProduct("reef_new"); // synced after the first entry: its bundle is never read

    engine::LogCapture log;
    enterAr();
    // A short limit: nothing is read from disk here, so the marker without an entry has to count
    // as done within a few frames.
    ASSERT_TRUE(stepUntil([&] { return allLoaded(); }, 10));
    EXPECT_TRUE(content("reef_a"));
    EXPECT_FALSE(content("reef_new"));
    EXPECT_EQ(copiesOn("reef_new"), 0);
    EXPECT_FALSE(busy->activeFlag());
    EXPECT_TRUE(has(log.texts(), "Content of reef_new not loaded"));
}

TEST_F(ContentPool, ABundleThatCannotBeHadCountsAsDoneWithAWarningNamingIt) {
    // Each case puts something at reef_x's bundle path, or nothing at all, and names a piece of
    // text that the warning must contain.
    const struct {
        const char* what;
        std::function<void(const std::string& path)> make;
        const char* reason; // part of the warning
    } cases[] = {
        {"missing", [](const std::string&) {}, "reef_x"},
        {"unreadable (a folder)",
         [](const std::string& path) { std::filesystem::create_directories(path); }, "reef_x"},
        {"not a GLB", [](const std::string& path) { ArWorld::writeFile(path, "PK\3\4 a zip"); },
         "reef_x"},
        {"no node of its name",
         [](const std::string& path) {
             // A valid GLB whose node is called other_name: the file reads well, but the lookup by
             // the marker's name finds nothing.
             ArWorld::writeFile(path,
                                tools::sampleBundle("other_name", tools::SampleModel::Shell, 1));
         },
         "reef_x"},
        {"a picture in a file of its own",
         [](const std::string& path) {
             std::string glb = tools::sampleBundle("reef_x", tools::SampleModel::Shell, 1);
             std::uint32_t length = 0;
             // A GLB starts with a 12-byte header, then the first chunk's length at 12, its type
             // at 16 and its JSON text at 20.
             std::memcpy(&length, glb.data() + 12, 4);
             auto doc = nlohmann::json::parse(glb.substr(20, length));
             // Replacing the whole entry drops the embedded picture and leaves only a reference to
             // a file that is not there.
             doc["images"][0] = {{"uri", "stripes.png"}};
             std::string text = doc.dump();
             // Chunks must end on a multiple of four bytes, and JSON is padded with spaces: 101
             // bytes become 104, while 104 stay 104.
             text.resize((text.size() + 3) / 4 * 4, ' ');
             glb =
                 glb.substr(0, 12) + std::string(4, '\0') + "JSON" + text + glb.substr(20 + length);
             // Both lengths are taken after padding and reassembly, then written over the four
             // zero bytes at 12 and the old total at 8. They are copied in the machine's byte
             // order, which must be little-endian as GLB wants.
             const auto n = static_cast<std::uint32_t>(text.size());
             const auto total = static_cast<std::uint32_t>(glb.size());
             std::memcpy(glb.data() + 12, &n, 4);
             std::memcpy(glb.data() + 8, &total, 4);
             ArWorld::writeFile(path, glb);
         },
         "stripes.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one world, so files and pool are reset for each. With the pool still
        // marked ready, the next entry would copy from it and never read the bundle under test.
        std::filesystem::remove_all(storageRoot());
        std::filesystem::remove_all(markerFolder());
        engine::FileSystem::createDirectory(storageRoot());
        engine::FileSystem::createDirectory(markerFolder());
        pool()._IsAssetReady = false;
        pool()._PooledAsset.clear();
        addProduct("reef_ok");
        // Only the marker is added, without a bundle; what lies at the bundle's path is up to the
        // case.
        addMarker("reef_x");
        c.make(storageRoot() + "reef_x");

        engine::LogCapture log;
        enterAr();
        ASSERT_TRUE(stepUntil([&] { return allLoaded(); }));
        EXPECT_FALSE(busy->activeFlag()) << "the busy indicator does not stay up";
        EXPECT_TRUE(content("reef_ok")) << "the other marker gets its content";
        EXPECT_FALSE(content("reef_x"));
        EXPECT_EQ(copiesOn("reef_x"), 0);
        // Exactly one: the sound bundle causes no warning, and the faulty one is reported once,
        // not on each frame.
        ASSERT_EQ(log.warnings().size(), 1u);
        EXPECT_TRUE(has(log.warnings(), "Content of reef_x not loaded"));
        EXPECT_TRUE(has(log.warnings(), c.reason));
        // Only reef_ok is pooled; a failed load leaves no empty entry for later entries to copy.
        EXPECT_EQ(pool().PooledAsset().size(), 1u);
    }
}

// The VR loader: the bundle of the last found marker with "_vr", one load at a time.
struct VrLoader : ArWorld {
    LoadBundle* loader = nullptr;
    GetSceneLoader* scene = nullptr;
    SceneObject* vrOn = nullptr;
    VrLoader() {
        // Must be set before enterAr, which builds the scene and so fills in the pointers that the
        // tests use.
        addToArScene = [this](engine::Scene& s) {
            auto& o = s.createObject("VR");
            loader = &o.add<LoadBundle>();
            scene = &o.add<GetSceneLoader>();
            scene->IsLoaderBlue = &child(o, "Blue");
            scene->IsLoaderBlack = &child(o, "Black");
            vrOn = &child(o, "VROn", true);
        };
        enterAr();
        // The pages' content is loaded to the end first, so each test starts from an open AR
        // screen with only the VR load to watch.
        stepUntil([&] { return allLoaded(); });
    }
    bool loading() const { return loader->IsRunning(); }
};

TEST_F(VrLoader, LoadsTheLastFoundMarkersVrBundleUnderItself) {
    // The first name has capitals on purpose: NameScene keeps them, Varnelar_TideGrid_vr, while
    // Namefile, used to find the file, is in lower case. The orbitdeck marker gets the black
    // indicator and the other one the blue.
    const struct {
        const char* lastFound;
        const char* bundle;
        bool black;
    } cases[] = {{"Varnelar_TideGrid", "varnelar_tidegrid_vr", false},
                 {"varnelar_orbitdeck", "varnelar_orbitdeck_vr", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lastFound);
        addBundle(c.bundle);
        engine::Preferences::setString(PrefKeys::OnAssetsVR, c.lastFound);
        scene->downloadAssets();
        EXPECT_EQ(scene->NameScene, std::string(c.lastFound) + "_vr");
        EXPECT_EQ(loader->Namefile, c.bundle);
        EXPECT_EQ(scene->IsLoaderBlack->activeFlag(), c.black);
        EXPECT_EQ(scene->IsLoaderBlue->activeFlag(), !c.black);
        ASSERT_TRUE(stepUntil([&] { return !loading(); }));
        // The copy goes under the object that holds GetSceneLoader and bears the bundle's name, so
        // the copy from an earlier case cannot be taken for this one.
        auto* copy = scene->transform().find(c.bundle);
        ASSERT_TRUE(copy);
        EXPECT_TRUE(near(copy->localPosition(), {0, 0, 0}));
        // No turn here, unlike content on a page, which is turned by -90 degrees about X.
        EXPECT_TRUE(sameRotation(copy->localRotation(), {0, 0, 0}));
        EXPECT_FALSE(scene->IsLoaderBlue->activeFlag());
        EXPECT_FALSE(scene->IsLoaderBlack->activeFlag());
        // A handler left behind would run again on the next load and place that bundle a second
        // time.
        EXPECT_TRUE(loader->DlRunning.subscribers().empty()) << "the handler took itself off";
    }
}

TEST_F(VrLoader, WithNoMarkerFoundYetTheBundleIsNamedVrAloneAndItsAbsenceEndsTheWait) {
    engine::Preferences::deleteKey(PrefKeys::OnAssetsVR);
    engine::LogCapture log;
    scene->downloadAssets();
    // With no marker stored, only the suffix is left, and the load is still started under that
    // name.
    EXPECT_EQ(scene->NameScene, "_vr");
    EXPECT_TRUE(scene->IsLoaderBlue->activeFlag());
    // A load that fails must also end the running state, otherwise later requests would be dropped
    // for good.
    ASSERT_TRUE(stepUntil([&] { return !loading(); }));
    EXPECT_FALSE(scene->IsLoaderBlue->activeFlag()) << "no indicator left spinning";
    EXPECT_TRUE(has(log.warnings(), "_vr"));
    // The slot is free again.
    addBundle("varnelar_tidegrid_vr");
    engine::Preferences::setString(PrefKeys::OnAssetsVR, "varnelar_tidegrid");
    scene->downloadAssets();
    EXPECT_TRUE(loading());
    ASSERT_TRUE(stepUntil([&] { return !loading(); }));
    EXPECT_TRUE(scene->transform().find("varnelar_tidegrid_vr"));
}

TEST_F(VrLoader, ALoadAskedForDuringALoadIsDroppedAndItsHandlerGetsTheRunningOne) {
    addBundle("reef_one_vr");
    addBundle("reef_two_vr");
    std::vector<std::string> got;
    // This handler stays subscribed through the load and writes to a local, so the vector has to
    // outlive the load.
    loader->DlRunning.add([&](SceneObject& o) { got.push_back(o.name()); });
    loader->LoadObject("REEF_ONE_VR");
    EXPECT_TRUE(loading());
    engine::Preferences::setString(PrefKeys::OnAssetsVR, "reef_two");
    scene->downloadAssets(); // its handler joins the running load
    // The name is still that of the running load, in lower case although it was asked for in
    // capitals: the second request changed nothing in the loader.
    EXPECT_EQ(loader->Namefile, "reef_one_vr");
    ASSERT_TRUE(stepUntil([&] { return !loading(); }));
    // One entry shows that the event was raised once and that no second load was queued behind the
    // first.
    EXPECT_EQ(got, std::vector<std::string>{"reef_one_vr"});
    EXPECT_TRUE(scene->transform().find("reef_one_vr")) << "the joined handler placed it";
    EXPECT_FALSE(scene->transform().find("reef_two_vr"));
}

TEST_F(VrLoader, DeviceModelsWithIpadOrTabHideTheVrSwitch) {
    addBundle("varnelar_tidegrid_vr");
    engine::Preferences::setString(PrefKeys::OnAssetsVR, "varnelar_tidegrid");
    // The match is case-sensitive: "Tab" and "Ipad" count, while "tab" and "iPad" do not. Lowering
    // the model name before the comparison would turn the third and fourth cases around.
    const struct {
        const char* model;
        bool hidden;
    } cases[] = {{"Galaxy Tab S7", true},
                 {"Ipad8,1", true},
                 {"galaxy tab", false},
                 {"iPad8,1", false},
                 {"Pixel 7", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        folders.deviceModel(c.model);
        // Switched on again each time, since an earlier case may have hidden it and a model
        // without a match does not show it again.
        vrOn->setActive(true);
        scene->downloadAssets();
        // The load has to finish before the next case, whose request would otherwise meet a busy
        // loader.
        ASSERT_TRUE(stepUntil([&] { return !loading(); }));
        EXPECT_EQ(vrOn->activeFlag(), !c.hidden);
    }
}
