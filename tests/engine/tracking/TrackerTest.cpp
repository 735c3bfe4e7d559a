// GCC 12 warns falsely about "literal" + std::string (its bug 105651).
#pragma GCC diagnostic ignored "-Wrestrict"

#include "Pages.h"

#include "engine/core/Log.h"

#include <gtest/gtest.h>

#include <glm/gtc/quaternion.hpp>

#include <map>

using namespace tracking_test;
using engine::LogCapture;

namespace {

// One tracker's whole run over a feed. Both lists are indexed by frame number, which works because
// a fresh feed counts from 0 without gaps.
struct FeedRun {
    std::vector<FrameResult> results;
    std::vector<std::vector<MarkerTruth>> truth;

    // Results are searched in frame order, so the first match is the earliest one at or after
    // from; -1 means there was none.
    int firstEvent(const std::string& name, TrackingEvent::Kind kind, int from = 0) const {
        for (const auto& r : results)
            for (const auto& e : r.events)
                if (e.name == name && e.kind == kind && e.frame >= from) return e.frame;
        return -1;
    }
    // Counts over all targets, so a wrong event for another marker shows up as well.
    int count(TrackingEvent::Kind kind) const {
        int n = 0;
        for (const auto& r : results)
            for (const auto& e : r.events)
                n += e.kind == kind;
        return n;
    }
    // Null means the target was not tracked in that frame. The pointer leads into results and is
    // valid while the run is kept unchanged.
    const TargetPose* pose(int frame, const std::string& name) const {
        for (const auto& p : results[frame].poses)
            if (p.name == name) return &p;
        return nullptr;
    }
    // Pages out of view still have a truth entry, with visible 0, so a name that is not found is a
    // mistake in the test and throws.
    const MarkerTruth& truthOf(int frame, const std::string& name) const {
        for (const auto& t : truth[frame])
            if (t.name == name) return t;
        throw std::runtime_error("no truth for " + name);
    }
};

// The feed must be fresh and must not loop. Intrinsics are set before the first frame because
// poses are computed from them.
FeedRun runFeed(Tracker& tracker, SyntheticPageFeed& feed) {
    FeedRun run;
    tracker.setIntrinsics(feed.intrinsics());
    CameraFrame f;
    while (feed.read(f)) {
        run.truth.push_back(feed.truth(f.number));
        run.results.push_back(tracker.process(f));
    }
    return run;
}

// Expects a new tracker, where ids run from 0 in the order of adding. An ASSERT that fails in here
// leaves this helper but not the test that called it.
void addMarkers(Tracker& tracker, int n) {
    for (int i = 0; i < n; ++i)
        tracker.addTarget("m" + std::to_string(i), marker(i), 1.f);
    ASSERT_TRUE(tracker.waitUntilPrepared());
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(tracker.state(i), TargetState::Ready);
}

// The marker's corners in its own frame, placed by the pose and projected with the intrinsics:
// where content standing on the marker would be drawn.
std::array<glm::vec2, 4> projectedCorners(const TargetPose& p, const Intrinsics& k, float aspect) {
    const float hw = 0.5f, hh = 0.5f * aspect;
    // Top-left, top-right, bottom-right, bottom-left, the order of the truth's corners. The marker
    // is 1 wide and lies in its x-z plane with z towards its top edge.
    const glm::vec3 local[4] = {{-hw, 0, hh}, {hw, 0, hh}, {hw, 0, -hh}, {-hw, 0, -hh}};
    std::array<glm::vec2, 4> out;
    for (int i = 0; i < 4; ++i) {
        glm::vec3 c = p.position + p.rotation * local[i];
        // Y is subtracted because it points up in camera space while pixel rows count downwards.
        out[i] = {k.cx + k.fx * c.x / c.z, k.cy - k.fy * c.y / c.z};
    }
    return out;
}

} // namespace

// One marker: off the page, a pan on to it, a still hold, a pan off it.
TEST(Tracker, MarkerEnteringIsFoundStaysTrackedWhileStillAndIsLostWhenItLeaves) {
    Tracker tracker;
    addMarkers(tracker, 3);
    SyntheticPageFeed feed(
        scene({page("m1", marker(1), {0, 0}, 4)},
              {key(0, {-640, 0}), key(60, {0, 0}), key(90, {0, 0}), key(130, {640, 0})}, 130, 5));
    FeedRun run = runFeed(tracker, feed);

    int entry = -1, exit = -1;
    for (int n = 0; n < int(run.truth.size()); ++n) {
        const float v = run.truthOf(n, "m1").visible;
        // entry is the first frame with any part of the page in view, exit the first one after it
        // with none.
        if (v > 0 && entry < 0) entry = n;
        if (entry >= 0 && v == 0 && exit < 0) exit = n;
    }
    // An entry above 0 proves that the page starts out of view, and an exit after 90 that the
    // still hold is over by then.
    ASSERT_GT(entry, 0);
    ASSERT_GT(exit, 90);
    const int found = run.firstEvent("m1", TrackingEvent::Kind::Found);
    ASSERT_GE(found, entry);
    // Found while part of the page is still outside the view, not just once all of it is visible.
    EXPECT_LT(run.truthOf(found, "m1").visible, 0.6f) << "found only at frame " << found;
    // Tracked in every frame from being found until it starts to leave the view.
    for (int n = found; n < exit - 10; ++n)
        EXPECT_NE(run.pose(n, "m1"), nullptr) << "frame " << n;
    // The first Lost of the run must also be the first one counted from the Found, so none may
    // come before it.
    EXPECT_EQ(run.firstEvent("m1", TrackingEvent::Kind::Lost),
              run.firstEvent("m1", TrackingEvent::Kind::Lost, found));
    const int lost = run.firstEvent("m1", TrackingEvent::Kind::Lost);
    ASSERT_GE(lost, 0);
    EXPECT_LE(lost, exit + 3);
    EXPECT_EQ(run.count(TrackingEvent::Kind::Found), 1);
    EXPECT_EQ(run.count(TrackingEvent::Kind::Lost), 1);

    // Corners against the ground truth while the page is fully in view and still.
    std::vector<double> err;
    // The pan ends at frame 60 and the hold at 90; five frames are left for settling. That makes
    // 25 frames with 4 corners each, or 100 errors, and needing more than 80 means a pose in at
    // least 21 frames.
    for (int n = 65; n < 90; ++n)
        if (const TargetPose* p = run.pose(n, "m1"))
            for (int c = 0; c < 4; ++c)
                err.push_back(glm::distance(p->corners[c], run.truthOf(n, "m1").corners[c]));
    ASSERT_GT(err.size(), 80u);
    EXPECT_LT(median(err), 0.3);
    EXPECT_LT(percentile90(err), 0.8);
}

// The default path's first pan is fast (the page crosses about a sixth of its width per frame,
// blurred by the motion): the page is still found before half of it is in view.
TEST(Tracker, MarkerOnAFastPanIsFoundBeforeHalfOfItIsInView) {
    Tracker tracker;
    addMarkers(tracker, 3);
    // One tracker serves both seeds, so the second run also checks that it can find a target again
    // after losing it.
    for (std::uint32_t seed : {3u, 6u}) {
        SyntheticPageSettings s = scene({page("m2", marker(2), {0, 0}, -5)}, {}, 150, seed);
        s.width = 1280;
        s.height = 720;
        // The path is worked out from the pages, so it is filled in after scene() has set them.
        s.path = defaultCameraPath(s.pages, s.frames);
        SyntheticPageFeed feed(s);
        tracker.setIntrinsics(feed.intrinsics());
        int found = -1;
        // Frames are drawn by number instead of read, so the loop can stop at the find and the
        // truth of that frame and the one before can be compared.
        for (int n = 0; n < 60 && found < 0; ++n) {
            for (const auto& e : tracker.process(feed.render(n)).events)
                if (e.kind == TrackingEvent::Kind::Found && e.name == "m2") found = n;
        }
        // Above 0 also ensures that the frame before, asked for next, exists.
        ASSERT_GT(found, 0) << "seed " << seed;
        const MarkerTruth now = feed.truth(found)[0], before = feed.truth(found - 1)[0];
        EXPECT_GT(now.visible, 0.f) << "seed " << seed;
        EXPECT_LT(now.visible, 0.5f) << "seed " << seed << ", found at frame " << found;
        const float width = glm::distance(now.corners[0], now.corners[1]);
        // Checks the test's own premise: the corner must have moved by over a tenth of the page's
        // width, measured in pixels along its top edge.
        EXPECT_GT(glm::distance(now.corners[0], before.corners[0]), 0.1f * width)
            << "seed " << seed << ": not a fast pan";
        // Leave the page so that the next run starts with nothing tracked.
        CameraFrame blank = feed.render(0);
        for (int i = 1; i <= 4; ++i) {
            // Numbers and times continue past the run, from 151 and about 5.03 s, so these frames
            // look like later ones to the tracker.
            blank.number = s.frames + i;
            blank.time = blank.number / 30.0;
            tracker.process(blank);
        }
    }
}

TEST(Tracker, TwoMarkersInViewEachGetTheirOwnPoseAndProjectedCornersMatchTheTruth) {
    Tracker tracker;
    addMarkers(tracker, 4);
    SyntheticPageFeed feed(
        scene({page("m0", marker(0), {-90, 0}, -6), page("m3", marker(3), {90, 10}, 9)},
              {key(0, {0, 0}, 460), key(40, {15, 5}, 430)}, 40, 9));
    FeedRun run = runFeed(tracker, feed);
    EXPECT_EQ(run.firstEvent("m0", TrackingEvent::Kind::Found), 0);
    EXPECT_EQ(run.firstEvent("m3", TrackingEvent::Kind::Found), 0);
    EXPECT_EQ(run.count(TrackingEvent::Kind::Lost), 0);
    const Intrinsics k = feed.intrinsics();
    // One aspect serves both pages, because the sample markers are all drawn at the same default
    // size.
    const float aspect = float(marker(0).height) / float(marker(0).width);
    std::vector<double> cornerErr, projectedErr;
    for (int n = 5; n < 40; ++n)
        for (const char* name : {"m0", "m3"}) {
            const TargetPose* p = run.pose(n, name);
            ASSERT_NE(p, nullptr) << name << " frame " << n;
            const auto& truth = run.truthOf(n, name);
            // The reported corners and the pose are checked separately: a pose could be wrong in
            // scale or axes while the corners still fit.
            auto projected = projectedCorners(*p, k, aspect);
            for (int c = 0; c < 4; ++c) {
                cornerErr.push_back(glm::distance(p->corners[c], truth.corners[c]));
                projectedErr.push_back(glm::distance(projected[c], truth.corners[c]));
            }
        }
    EXPECT_LT(median(cornerErr), 0.3);
    EXPECT_LT(percentile90(projectedErr), 1.0);
    // The two poses are apart by the pages' distance (180 mm; one unit = 150 mm).
    const TargetPose* a = run.pose(20, "m0");
    const TargetPose* b = run.pose(20, "m3");
    // The centres differ by (180, 10), so the distance should be 180.3 / 150, or about 1.20 units.
    EXPECT_NEAR(glm::distance(a->position, b->position), glm::length(glm::vec2(180, 10)) / 150,
                0.05);
    // Both pages lie on the table: their normals agree.
    EXPECT_GT(glm::dot(a->rotation * glm::vec3(0, 1, 0), b->rotation * glm::vec3(0, 1, 0)), 0.999f);
}

TEST(Tracker, PhotoAndUnknownPageNeverRaiseFound) {
    Tracker tracker;
    addMarkers(tracker, 5);
    // Neither page is among the five targets. The second comes from the same generator as the
    // markers with another seed, so it resembles them in style but not in content.
    SyntheticPageFeed feed(
        scene({page("photo", drawSamplePhoto(3, 480, 640), {-90, 0}, 3),
               page("other", drawSampleMarker(999), {90, 0}, -4)},
              {key(0, {-200, 0}, 500), key(30, {0, 0}, 430), key(60, {60, 20}, 380, 10)}, 60, 4));
    FeedRun run = runFeed(tracker, feed);
    EXPECT_EQ(run.count(TrackingEvent::Kind::Found), 0);
    for (const auto& r : run.results)
        EXPECT_TRUE(r.poses.empty()) << "frame " << r.frame;
}

TEST(Tracker, SubmittedFramesArePolledAndAStalledCameraLosesItsTargets) {
    Tracker tracker;
    addMarkers(tracker, 2);
    SyntheticPageFeed feed(scene({page("m1", marker(1), {0, 0})}, {key(0, {0, 0})}, 6, 2));
    tracker.setIntrinsics(feed.intrinsics());
    // Before any frame has been submitted, poll answers with frame -1.
    EXPECT_EQ(tracker.poll(0).frame, -1);
    CameraFrame f;
    double now = 0;
    std::vector<TrackingEvent> events;
    while (feed.read(f)) {
        now = f.time;
        tracker.submit(f, now);
        // Waits for the submitted frame to be worked through, so the poll below must return that
        // very frame.
        tracker.drain();
        auto u = tracker.poll(now);
        events.insert(events.end(), u.events.begin(), u.events.end());
        EXPECT_EQ(u.frame, f.number);
        // The search runs on its own thread: what it finds in a frame is taken up with the next.
        if (f.number == 0) continue;
        ASSERT_EQ(u.poses.size(), 1u) << "frame " << f.number;
        EXPECT_EQ(u.poses[0].name, "m1");
    }
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, TrackingEvent::Kind::Found);
    // No frame for a while: the target is lost once, and stays lost.
    EXPECT_TRUE(tracker.poll(now + 0.1).events.empty());
    auto u = tracker.poll(now + 1.0);
    ASSERT_EQ(u.events.size(), 1u);
    EXPECT_EQ(u.events[0].kind, TrackingEvent::Kind::Lost);
    EXPECT_TRUE(u.poses.empty());
    EXPECT_TRUE(tracker.poll(now + 2.0).events.empty());
}

TEST(Tracker, TargetAddedWhileTrackingIsFoundInLaterFrames) {
    Tracker tracker;
    addMarkers(tracker, 1);
    SyntheticPageFeed feed(
        scene({page("m0", marker(0), {-90, 0}), page("late", marker(4), {90, 0})},
              {key(0, {0, 0}, 460)}, 12, 3));
    tracker.setIntrinsics(feed.intrinsics());
    CameraFrame f;
    std::map<std::string, int> foundAt;
    while (feed.read(f)) {
        if (f.number == 4) {
            tracker.addTarget("late", marker(4));
            // Preparation must be over before frame 4 is processed, or the frame of the find would
            // depend on how long it took.
            tracker.waitUntilPrepared();
        }
        // emplace keeps an existing entry, so the map holds the frame of each target's first
        // event.
        for (const auto& e : tracker.process(f).events)
            foundAt.emplace(e.name, f.number);
    }
    EXPECT_EQ(foundAt["m0"], 0);
    // Must come before the [] below, which would insert a missing name with frame 0.
    ASSERT_TRUE(foundAt.count("late"));
    EXPECT_GE(foundAt["late"], 4);
    // A target that is not yet tracked is searched for at intervals, so the find may come up to
    // detectInterval frames after the addition.
    EXPECT_LE(foundAt["late"], 4 + TrackerSettings{}.detectInterval);
}

TEST(Tracker, RemovedTargetGivesNoMorePosesAndNoEvents) {
    Tracker tracker;
    addMarkers(tracker, 2);
    SyntheticPageFeed feed(scene({page("m0", marker(0), {-90, 0}), page("m1", marker(1), {90, 0})},
                                 {key(0, {0, 0}, 460)}, 8, 5));
    tracker.setIntrinsics(feed.intrinsics());
    CameraFrame f;
    while (feed.read(f)) {
        // Removed before frame 3 is processed, so that frame must already be without m0.
        if (f.number == 3) tracker.removeTarget(0);
        auto r = tracker.process(f);
        std::vector<std::string> names;
        for (const auto& p : r.poses)
            names.push_back(p.name);
        // Sorted because the order of the poses is not what is tested here.
        std::sort(names.begin(), names.end());
        const std::vector<std::string> expected =
            f.number < 3 ? std::vector<std::string>{"m0", "m1"} : std::vector<std::string>{"m1"};
        EXPECT_EQ(names, expected) << "frame " << f.number;
        // Removing a tracked target must not raise Lost for it.
        for (const auto& e : r.events)
            EXPECT_EQ(e.kind, TrackingEvent::Kind::Found);
    }
    // The id of a removed target can still be asked about and reads as Failed.
    EXPECT_EQ(tracker.state(0), TargetState::Failed);
}
