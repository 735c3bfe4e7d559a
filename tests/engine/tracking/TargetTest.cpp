// GCC 12 warns falsely about "literal" + std::string (its bug 105651).
#pragma GCC diagnostic ignored "-Wrestrict"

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

namespace {

RgbImage greyCopy(const RgbImage& image) {
    RgbImage out = image;
    for (std::size_t i = 0; i + 2 < out.pixels.size(); i += 3) {
        const auto y = std::uint8_t(std::lround(0.299 * out.pixels[i] + 0.587 * out.pixels[i + 1] +
                                                0.114 * out.pixels[i + 2]));
        out.pixels[i] = out.pixels[i + 1] = out.pixels[i + 2] = y;
    }
    return out;
}

std::vector<std::string> foundNames(Tracker& tracker, SyntheticPageFeed& feed) {
    tracker.setIntrinsics(feed.intrinsics());
    std::vector<std::string> names;
    CameraFrame f;
    while (feed.read(f))
        for (const auto& e : tracker.process(f).events)
            if (e.kind == TrackingEvent::Kind::Found) names.push_back(e.name);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// The same picture under several names (a copy, a grey copy, a re-encoded smaller copy): each
// would match the others' features as well as its own. A warning names the pair, and the first in
// name order is found; the others stay ready but are not searched for while it is there.
TEST(TrackerTargets, LookAlikeTargetsWarnByNameAndTheFirstInNameOrderIsFound) {
    TempDir dir;
    {
        const RgbImage& m = marker(1);
        cv::Mat rgb(m.height, m.width, CV_8UC3, const_cast<std::uint8_t*>(m.pixels.data())), bgr;
        cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
        cv::resize(bgr, bgr, cv::Size(), 0.6, 0.6, cv::INTER_AREA);
        ASSERT_TRUE(cv::imwrite(dir / "small.jpg", bgr, {cv::IMWRITE_JPEG_QUALITY, 60}));
    }
    LogCapture log;
    Tracker tracker;
    // Added out of name order: the group's first changes as they come.
    const int copy = tracker.addTarget("b-copy", marker(1));
    const int grey = tracker.addTarget("c-grey", greyCopy(marker(1)));
    tracker.addTarget("m0", marker(0));
    const int first = tracker.addTarget("a-page", marker(1));
    tracker.addTarget("d-small", dir / "small.jpg");
    for (int i = 2; i < 6; ++i)
        tracker.addTarget("m" + std::to_string(i), marker(i));
    ASSERT_TRUE(tracker.waitUntilPrepared());
    EXPECT_EQ(log.warnings(),
              (std::vector<std::string>{
                  "Marker images look the same, only the first is tracked: b-copy and c-grey",
                  "Marker images look the same, only the first is tracked: a-page and b-copy",
                  "Marker images look the same, only the first is tracked: a-page and c-grey",
                  "Marker images look the same, only the first is tracked: a-page and d-small"}));
    EXPECT_EQ(tracker.state(copy), TargetState::Ready);
    EXPECT_EQ(tracker.state(grey), TargetState::Ready);

    auto still = [](std::uint32_t seed) {
        return SyntheticPageFeed(
            scene({page("p", marker(1), {-90, 0}, 4), page("q", marker(0), {90, 0})},
                  {key(0, {0, 0}, 460)}, 6, seed));
    };
    SyntheticPageFeed feed = still(4);
    EXPECT_EQ(foundNames(tracker, feed), (std::vector<std::string>{"a-page", "m0"}));

    // Without the first, the next in name order takes its place.
    tracker.removeTarget(first);
    SyntheticPageFeed again = still(5);
    std::vector<std::string> names = foundNames(tracker, again);
    EXPECT_EQ(names, (std::vector<std::string>{"b-copy"}));
}

// Different pages, and pages of one product line drawn alike, are no look-alikes.
TEST(TrackerTargets, DistinctMarkersAreNotTakenForCopies) {
    LogCapture log;
    Tracker tracker;
    for (std::uint32_t seed = 300; seed < 340; ++seed)
        tracker.addTarget("s" + std::to_string(seed), drawSampleMarker(seed));
    ASSERT_TRUE(tracker.waitUntilPrepared());
    EXPECT_TRUE(log.warnings().empty()) << log.warnings().front();
}

// An 8K frame is worked on at a reduced copy; the corners still come in the frame's own pixels.
TEST(TrackerTargets, PageInAVeryLargeFrameIsFoundWithCornersInItsPixels) {
    Tracker tracker;
    tracker.addTarget("m2", marker(2));
    ASSERT_TRUE(tracker.waitUntilPrepared());
    SyntheticPageSettings s =
        scene({page("m2", marker(2), {0, 0}, 4)}, {key(0, {0, 0}, 330)}, 3, 7);
    s.width = 7680;
    s.height = 4320;
    SyntheticPageFeed feed(s);
    tracker.setIntrinsics(feed.intrinsics());
    CameraFrame f;
    std::vector<double> err;
    while (feed.read(f)) {
        auto r = tracker.process(f);
        ASSERT_EQ(r.poses.size(), 1u) << "frame " << f.number;
        for (int c = 0; c < 4; ++c)
            err.push_back(glm::distance(r.poses[0].corners[c], feed.truth(f.number)[0].corners[c]));
    }
    // Half a pixel of the reduced copy.
    EXPECT_LT(median(err), 1.0);
}
