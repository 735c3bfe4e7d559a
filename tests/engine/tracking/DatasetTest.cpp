// GCC 12 warns falsely about "literal" + std::string (its bug 105651).
#pragma GCC diagnostic ignored "-Wrestrict"

#include "Pages.h"

#include "engine/core/Log.h"
#include "engine/tracking/Dataset.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace tracking_test;
using engine::LogCapture;

// Saves two prepared targets, loads them into a second tracker and runs both trackers over the
// same frames, so the stored set has to match the images in names and sizes and also in tracking
// results.
TEST(Dataset, PreparedSetRoundTripsAndTracksLikeTheImages) {
    TempDir dir;
    Tracker fromImages;
    fromImages.addTarget("m0", marker(0), 1.f);
    // The name holds an ampersand and quotes, which XML must escape, so the round trip also checks
    // that the list file gives them back unchanged.
    fromImages.addTarget("a & \"b\"", marker(2), 2.5f);
    ASSERT_TRUE(fromImages.waitUntilPrepared());
    ASSERT_TRUE(fromImages.saveDataset(dir / "Set.dat", dir / "Set.xml"));

    auto list = readDatasetList(dir / "Set.xml");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[1].name, "a & \"b\"");
    EXPECT_FLOAT_EQ((*list)[1].width, 2.5f);
    // The height is not passed to addTarget; it follows from the image's proportions, as width
    // times pixel height over pixel width.
    EXPECT_NEAR((*list)[1].height, 2.5f * marker(2).height / marker(2).width, 1e-4);

    Tracker fromSet;
    // Ids come back in the order of the list, and the targets are Ready without a
    // waitUntilPrepared in between.
    auto ids = fromSet.loadDataset(dir / "Set.dat", dir / "Set.xml");
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(fromSet.name(ids[1]), "a & \"b\"");
    EXPECT_EQ(fromSet.state(ids[0]), TargetState::Ready);

    // Pages are 150 wide and their centres 180 apart, which leaves a gap of 30 between them.
    SyntheticPageFeed feed(
        scene({page("m0", marker(0), {-90, 0}), page("a & \"b\"", marker(2), {90, 0})},
              {key(0, {0, 0}, 460)}, 3, 8));
    fromImages.setIntrinsics(feed.intrinsics());
    fromSet.setIntrinsics(feed.intrinsics());
    CameraFrame f;
    while (feed.read(f)) {
        // Poses are compared index by index, so both trackers must also report the targets in the
        // same order.
        auto a = fromImages.process(f), b = fromSet.process(f);
        ASSERT_EQ(a.poses.size(), 2u);
        ASSERT_EQ(b.poses.size(), 2u);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(a.poses[i].name, b.poses[i].name);
            for (int c = 0; c < 4; ++c)
                EXPECT_LT(glm::distance(a.poses[i].corners[c], b.poses[i].corners[c]), 1e-3);
            EXPECT_LT(glm::distance(a.poses[i].position, b.poses[i].position), 1e-5);
        }
    }
}

TEST(Dataset, DamagedOrMismatchedFilesWarnAndLoadNothing) {
    TempDir dir;
    {
        Tracker t;
        t.addTarget("m0", marker(0));
        t.addTarget("m1", marker(1));
        ASSERT_TRUE(t.waitUntilPrepared());
        ASSERT_TRUE(t.saveDataset(dir / "Set.dat", dir / "Set.xml"));
        // A second valid pair with a single target. Its list is later set against the data file
        // that holds two.
        Tracker one;
        one.addTarget("m0", marker(0));
        ASSERT_TRUE(one.waitUntilPrepared());
        ASSERT_TRUE(one.saveDataset(dir / "One.dat", dir / "One.xml"));
    }
    std::string dat;
    {
        std::ifstream in(dir / "Set.dat", std::ios::binary);
        dat.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Three kinds of damage: data that ends early, a wrong first byte at the right length, and
    // intact data followed by five surplus bytes, which a reader that stops after the last target
    // would miss.
    std::ofstream(dir / "Cut.dat", std::ios::binary) << dat.substr(0, dat.size() / 2);
    std::string flipped = dat;
    flipped[0] = 'X';
    std::ofstream(dir / "Magic.dat", std::ios::binary) << flipped;
    std::ofstream(dir / "Long.dat", std::ios::binary) << dat << "extra";

    // The / binds tighter than the +, so the path is joined first and then appended to the text. A
    // missing data file counts as malformed, while a missing list has a warning of its own.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"Cut.dat", "Set.xml", "Dataset file is malformed: " + dir / "Cut.dat"},
        {"Magic.dat", "Set.xml", "Dataset file is malformed: " + dir / "Magic.dat"},
        {"Long.dat", "Set.xml", "Dataset file is malformed: " + dir / "Long.dat"},
        {"Missing.dat", "Set.xml", "Dataset file is malformed: " + dir / "Missing.dat"},
        {"Set.dat", "Missing.xml", "Dataset file cannot be read: " + dir / "Missing.xml"},
        {"Set.dat", "One.xml",
         "Dataset files disagree: " + dir / "Set.dat" + " and " + dir / "One.xml"},
    };
    for (const auto& [datName, xmlName, warning] : cases) {
        // A fresh log and tracker for each case, so the comparison below demands exactly one
        // warning and nothing carried over from the case before.
        LogCapture log;
        Tracker t;
        EXPECT_TRUE(t.loadDataset(dir / datName, dir / xmlName).empty()) << datName;
        EXPECT_EQ(t.targetCount(), 0);
        EXPECT_EQ(log.warnings(), std::vector<std::string>{warning}) << datName << " " << xmlName;
    }
}

TEST(Dataset, WrittenFromAMarkerFolderSkippingWhatCannotTrack) {
    TempDir dir;
    std::filesystem::create_directories(dir / "markers");
    // Written as b before a, while the list is expected as a, b: the order must come from the
    // names and not from the order of creation.
    ASSERT_TRUE(writeImageFile(dir / "markers/b.jpg", marker(1)));
    ASSERT_TRUE(writeImageFile(dir / "markers/a.jpg", marker(0)));
    ASSERT_TRUE(writeImageFile(dir / "markers/c.png", marker(2)));
    { std::ofstream(dir / "markers/bad.jpg") << "x"; }
    LogCapture log;
    ASSERT_TRUE(writeDatasetFromFolder(dir / "markers", dir / "D.dat", dir / "D.xml"));
    auto list = readDatasetList(dir / "D.xml");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].name, "a");
    EXPECT_EQ((*list)[1].name, "b");
    // Two of the four files are left out of the set, but one warning is expected: a file can be
    // skipped silently.
    EXPECT_EQ(log.warnings().size(), 1u);
}
