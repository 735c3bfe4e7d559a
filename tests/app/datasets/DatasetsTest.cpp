// The dataset copy and check, the packaged dataset extraction and the busy indicator at start.
#include "app/datasets/AssetsDataMarker.h"
#include "app/datasets/DatasetCreator.h"
#include "app/datasets/ObbExtractor.h"
#include "app/ui/LoadSceneManager.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/net/detail/NetPump.h"
#include "engine/platform/ApplicationOverride.h"
#include "engine/storage/FileSystem.h"
#include "engine/storage/TempFolder.h"
#include "engine/tracking/Tracker.h"

#include <gtest/gtest.h>

using namespace varnelar;
using engine::FileSystem;
using engine::SceneObject;

namespace {

// dir is declared before rt, so the runtime and its scene are destroyed first, while the folder
// they work in still exists.
struct Datasets : ::testing::Test {
    TempFolder dir;
    engine::Runtime rt{std::make_unique<engine::ManualClock>()};

    // The tests create their objects without naming a scene, so one is loaded before each test
    // body runs.
    Datasets() {
        rt.scenes().registerScene("S", 0, [](engine::Scene& s) { s.createObject("root"); });
        rt.scenes().loadSceneNow(0);
    }
    // Checks the condition before each frame, so one that already holds costs no step, and gives
    // up after 2000 frames. The condition is evaluated once more for the result and must therefore
    // have no side effects. A timeout comes back as false, which is why callers wrap the call in
    // ASSERT_TRUE.
    bool stepUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 2000 && !done(); ++i) {
            rt.step();
            // Without this wait the 2000 frames could run out before a pending read completes.
            // There may be no pump at all, hence the test of the pointer.
            if (auto pump = engine::detail::NetPump::current()) pump->waitForActivity(1);
        }
        return done();
    }
};

} // namespace

TEST_F(Datasets, ActivateCopiesOnceAndReportsAMissingDescription) {
    FileSystem::createDirectory(dir / "Marker");
    FileSystem::writeAllText(dir / "set.dat", "features");
    auto& creator = SceneObject::create("creator").add<ModuleCore::DatasetCreator>();
    creator.path_dat = creator.path_xml = dir.path() + "/";
    creator.path_dat_filename = "set.dat";
    creator.path_dat_rawname = "Drapenix.dat";
    creator.path_xml_rawname = "Drapenix.xml";
    // A value the call has to replace: after the first activation the field reads "Marker/", the
    // folder the copy lands in.
    creator.folder_path = "elsewhere/";

    engine::LogCapture log;
    creator.ActivateDataset();
    EXPECT_EQ(creator.folder_path, "Marker/");
    EXPECT_EQ(FileSystem::readAllText(dir / "Marker/Drapenix.dat"), "features");
    // Only the .dat was supplied, so the one message is about the absent Drapenix.xml. Comparing
    // the whole list also rules out further messages.
    EXPECT_EQ(log.texts(), std::vector<std::string>{"Error file doesn't exist"});

    log.clear();
    // The source now differs from the copy, so a second copy would show up as "changed" in the
    // target. The description is still absent, yet nothing is logged, because an existing copy
    // ends the call early.
    FileSystem::writeAllText(dir / "set.dat", "changed");
    creator.ActivateDataset();
    EXPECT_TRUE(log.texts().empty()) << "the copy is already there: no activation follows";
    EXPECT_EQ(FileSystem::readAllText(dir / "Marker/Drapenix.dat"), "features");

    log.clear();
    FileSystem::writeAllText(dir / "Marker/Drapenix.xml", "<set/>");
    // Removing the copy sends the third call through copy and check again, this time with the
    // description in place.
    FileSystem::deleteFile(dir / "Marker/Drapenix.dat");
    creator.ActivateDataset();
    EXPECT_TRUE(log.texts().empty()) << "description present";
}

TEST_F(Datasets, ActivatorRaisesOncePerMissingPath) {
    FileSystem::writeAllText(dir / "a.xml", "");
    Varnel::DynamicDataset::DatasetActivator activator;
    std::vector<std::string> errors;
    activator.Activate({dir / "none.xml"}); // no subscriber: nothing to raise
    activator.OnError.add([&](const std::string& e) { errors.push_back(e); });
    // a.xml exists but is empty, so existence alone counts; the single expected error belongs to
    // b.xml. The earlier call without a subscriber must leave nothing behind, or the list would
    // hold two entries.
    activator.Activate({dir / "a.xml", dir / "b.xml"});
    EXPECT_EQ(errors, std::vector<std::string>{"file doesn't exist"});
}

TEST_F(Datasets, ExtractionCopiesThePackagedPairAndRaisesOncePerRun) {
    engine::ApplicationOverride as;
    as.packagedAssetsFolder(dir / "package").persistentDataFolder(dir / "data");
    // Only the package side is created here. The target folder data/Vistrel has to be made by the
    // extraction.
    FileSystem::createDirectory(dir / "package/Vistrel");
    FileSystem::writeAllText(dir / "package/Vistrel/Drapenix.dat", "dat bytes");
    FileSystem::writeAllText(dir / "package/Vistrel/Drapenix.xml", "<xml/>");
    auto& extractor = SceneObject::create("obb").add<ObbExtractor>();
    // The instance is published as soon as the component is added, before any frame has run.
    ASSERT_EQ(ObbExtractor::instance.get(), &extractor);
    int raised = 0;
    extractor.OnExtractRunning.add([&] { ++raised; });

    engine::LogCapture log;
    extractor.isExtractedObb();
    // The second run is requested before a frame has passed. The two are not merged: each copies
    // both files and raises the event once.
    extractor.isExtractedObb();
    ASSERT_TRUE(stepUntil([&] { return raised == 2; }));
    EXPECT_EQ(FileSystem::readAllText(dir / "data/Vistrel/Drapenix.dat"), "dat bytes");
    EXPECT_EQ(FileSystem::readAllText(dir / "data/Vistrel/Drapenix.xml"), "<xml/>");
    int saved = 0;
    for (const auto& line : log.texts())
        saved += line.starts_with("File successfully saved at: " + dir.path() + "/data/Vistrel/");
    // Two files in each of two runs give four lines.
    EXPECT_EQ(saved, 4);
}

TEST_F(Datasets, AnUnreadablePackagedFileKeepsTheOldCopyAndRaisesNothing) {
    engine::ApplicationOverride as;
    as.packagedAssetsFolder(dir / "package").persistentDataFolder(dir / "data");
    // The package folder exists but holds no files, so the read fails while an older copy sits at
    // the target.
    FileSystem::createDirectory(dir / "package/Vistrel");
    FileSystem::createDirectory(dir / "data/Vistrel");
    FileSystem::writeAllText(dir / "data/Vistrel/Drapenix.dat", "good copy");
    auto& extractor = SceneObject::create("obb").add<ObbExtractor>();
    int raised = 0;
    extractor.OnExtractRunning.add([&] { ++raised; });
    engine::LogCapture log;
    extractor.isExtractedObb();
    // The event is not expected here, so the warning marks the end of the attempt. It also
    // guarantees that warnings()[0] exists below.
    ASSERT_TRUE(stepUntil([&] { return !log.warnings().empty(); }));
    // A few more frames give a late event the chance to appear before the count is checked.
    rt.step(3);
    EXPECT_EQ(raised, 0);
    EXPECT_EQ(FileSystem::readAllText(dir / "data/Vistrel/Drapenix.dat"), "good copy");
    EXPECT_TRUE(log.warnings()[0].starts_with("Failure!! - Could not read file://"))
        << log.warnings()[0];
}

TEST_F(Datasets, BusyIndicatorShownAtStartOnlyWithAPublishedLoader) {
    auto& marker = SceneObject::create("marker");
    marker.add<AssetsDataMarker>();
    EXPECT_NO_FATAL_FAILURE(rt.step()) << "no loader published: nothing to show";
    // The loader pointer is static, so this also shows that no earlier test in the process left
    // one behind.
    ASSERT_FALSE(LoadSceneManager::loadSceneManager);

    auto& loaderObject = SceneObject::create("loader");
    auto& busy = SceneObject::create("busy", loaderObject.transform());
    // Switched off first, so the flag checked at the end can only have been set by the marker.
    busy.setActive(false);
    auto& manager = loaderObject.add<LoadSceneManager>();
    manager.ObjectLoader = &busy;
    // The first marker has already had its start in the step above, so a new one is needed to see
    // the start with a loader present.
    SceneObject::create("marker2").add<AssetsDataMarker>();
    rt.step();
    EXPECT_TRUE(busy.activeFlag());
}

TEST_F(Datasets, ThePairShippedWithTheAppIsExtractedIntoAPairTheTrackerLoads) {
    engine::ApplicationOverride as;
    as.packagedAssetsFolder(VARNELAR_PACKAGED_ASSETS).persistentDataFolder(dir / "data");
    auto& extractor = SceneObject::create("obb").add<ObbExtractor>();
    bool done = false;
    extractor.OnExtractRunning.add([&] { done = true; });
    extractor.isExtractedObb();
    ASSERT_TRUE(stepUntil([&] { return done; }));

    engine::tracking::Tracker tracker;
    // The tracker reads the extracted files, not the package, so a damaged copy would fail here.
    auto ids =
        tracker.loadDataset(dir / "data/Vistrel/Drapenix.dat", dir / "data/Vistrel/Drapenix.xml");
    // The loop below would pass on an empty list, and back() needs at least one element.
    ASSERT_FALSE(ids.empty());
    for (int id : ids)
        EXPECT_EQ(tracker.state(id), engine::tracking::TargetState::Ready) << tracker.name(id);
    EXPECT_EQ(tracker.name(ids.back()), "varnelar_tidegrid");
}
