/*
 * Covers how marker images become targets: which ones are refused and with what warning, and
 * whether a very large one still tracks accurately. Adding a target returns an id straight away,
 * whatever the image is like; the verdict is read from its state after waitUntilPrepared.
 */
#include "Pages.h"

#include "engine/core/Log.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <fstream>

using namespace tracking_test;
using engine::LogCapture;

TEST(TrackerTargets, UndecodableTooSmallAndMissingImagesWarnByNameAndMakeNoTarget) {
    TempDir dir;
    { std::ofstream(dir / "broken.jpg") << "not a picture"; }
    RgbImage tiny = drawSampleMarker(1, 40, 60);
    ASSERT_TRUE(writeImageFile(dir / "tiny.jpg", tiny));
    ASSERT_TRUE(writeImageFile(dir / "good.jpg", marker(0)));
    // One log spans all five additions. The comparison at the end is exact, so the good image must
    // add no warning and the others must appear in the order they were added.
    LogCapture log;
    Tracker tracker;
    const int broken = tracker.addTarget("broken", dir / "broken.jpg");
    const int small = tracker.addTarget("tiny", dir / "tiny.jpg");
    const int missing = tracker.addTarget("missing", dir / "missing.jpg");
    // Large enough and readable, but a single grey gives the tracker nothing to hold on to. Added
    // from memory, it is named in the warning by its target name instead of a path.
    const int flat = tracker.addTarget(
        "flat", RgbImage{300, 300, std::vector<std::uint8_t>(300 * 300 * 3, 128)});
    const int good = tracker.addTarget("good", dir / "good.jpg");
    ASSERT_TRUE(tracker.waitUntilPrepared());
    EXPECT_EQ(tracker.state(broken), TargetState::Failed);
    EXPECT_EQ(tracker.state(small), TargetState::Failed);
    EXPECT_EQ(tracker.state(missing), TargetState::Failed);
    EXPECT_EQ(tracker.state(flat), TargetState::Failed);
    EXPECT_EQ(tracker.state(good), TargetState::Ready);
    EXPECT_EQ(log.warnings(),
              (std::vector<std::string>{
                  "Marker image does not decode, no target made: " + dir / "broken.jpg",
                  "Marker image is too small to track (40x60), no target made: " + dir / "tiny.jpg",
                  "Marker image does not decode, no target made: " + dir / "missing.jpg",
                  "Marker image has too few features to track, no target made: flat"}));
}

// A 12000x9000 print file is prepared at the working size from a reduced decode and reports
// corners in frame pixels like any other.
TEST(TrackerTargets, HugeImageIsPreparedAndFound) {
    TempDir dir;
    RgbImage small = drawSampleMarker(77, 1200, 900);
    {
        cv::Mat rgb(small.height, small.width, CV_8UC3, small.pixels.data()), bgr, huge;
        cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
        // Ten times the size in both directions. Nearest neighbour turns each pixel into a 10x10
        // block, so the content matches the small image.
        cv::resize(bgr, huge, cv::Size(12000, 9000), 0, 0, cv::INTER_NEAREST);
        ASSERT_TRUE(cv::imwrite(dir / "huge.jpg", huge, {cv::IMWRITE_JPEG_QUALITY, 80}));
    }
    Tracker tracker;
    const int id = tracker.addTarget("huge", dir / "huge.jpg");
    EXPECT_EQ(tracker.name(id), "huge");
    ASSERT_TRUE(tracker.waitUntilPrepared());
    ASSERT_EQ(tracker.state(id), TargetState::Ready);

    // The page is printed from the small image, which has the same 4:3 shape as the huge file, so
    // its true corners apply to the target too.
    auto p = page("huge", small, {0, 0}, 5);
    p.width = 200;
    SyntheticPageFeed feed(scene({p}, {key(0, {0, 0}, 420)}, 8, 6));
    tracker.setIntrinsics(feed.intrinsics());
    CameraFrame f;
    std::vector<double> err;
    while (feed.read(f)) {
        auto r = tracker.process(f);
        // Already the first frame must give a pose, since process() searches and answers within
        // the same call.
        ASSERT_EQ(r.poses.size(), 1u) << "frame " << f.number;
        for (int c = 0; c < 4; ++c)
            err.push_back(glm::distance(r.poses[0].corners[c], feed.truth(f.number)[0].corners[c]));
    }
    EXPECT_LT(median(err), 0.5);
}
