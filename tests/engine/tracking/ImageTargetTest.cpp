/*
 * Drives ImageTarget components through a Runtime whose trackers read synthetic pages with known
 * corners, and checks the found and lost events, the pose, and what happens when a tracker dies or
 * changes. A tracker gets its feed first, then its targets, and waitUntilPrepared must return
 * before stepping, or early frames could pass with no target ready. After that the tests alternate
 * runtime.step() with finishWork(), so that the work on one frame is done when the next step polls
 * it. The manual clock adds 1/30 s a step, which makes timeouts a matter of counting steps.
 */
#include "Pages.h"

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Transform.h"
#include "engine/tracking/ImageTarget.h"
#include "engine/tracking/ImageTracker.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace tracking_test;
using namespace engine;
using engine::tracking::ImageTarget;
using engine::tracking::ImageTracker;

namespace {

// The target gets a root object of its own, not a child of the tracker's, so it outlives a tracker
// object destroyed in a test. Source, path, scale and name are set before setTracker, which
// therefore meets a fully described target.
ImageTarget& makeTarget(ImageTracker& tracker, const std::string& name, const std::string& path) {
    auto& object = SceneObject::create(name);
    auto& target = object.add<ImageTarget>();
    target.setDataSource(tracking::TargetDataSource::ImageFile);
    target.setActiveControl(tracking::ActiveControl::None);
    target.setPathType(tracking::PathType::Absolute);
    target.setPath(path);
    target.setScale(1);
    target.setTargetName(name);
    target.setTracker(&tracker);
    return target;
}

} // namespace

// The runtime's tracking stage raises found and lost on the main thread and keeps the target
// object, and so its children, on the printed page.
TEST(ImageTargetComponent, FoundLostAndPoseThroughTheTrackingStage) {
    TempDir dir;
    ASSERT_TRUE(writeImageFile(dir / "page.jpg", marker(2)));
    { std::ofstream(dir / "broken.jpg") << "no"; }
    Runtime runtime(std::make_unique<ManualClock>(1.0 / 30));
    // In place before the targets are made, so the warning about the broken file lands in it.
    LogCapture log;
    auto& trackerObject = SceneObject::create("AR Camera");
    auto& tracker = trackerObject.add<ImageTracker>();
    // A still look at the page, then away from it.
    auto s = scene({page("page", marker(2), {0, 0}, 3)},
                   {key(0, {0, 0}), key(12, {0, 0}), key(24, {700, 0})}, 30, 12);
    auto feed = std::make_unique<SyntheticPageFeed>(s);
    // The feed moves into the tracker below; this plain pointer keeps its intrinsics and true
    // corners within reach and is valid as long as the tracker holds the feed.
    SyntheticPageFeed* synthetic = feed.get();
    tracker.setFeed(std::move(feed));
    ImageTarget& target = makeTarget(tracker, "page", dir / "page.jpg");
    ImageTarget& broken = makeTarget(tracker, "broken", dir / "broken.jpg");
    auto& content = SceneObject::create("content", target.transform());
    // On the marker's top-right corner.
    const float aspect = float(marker(2).height) / float(marker(2).width);
    // At scale 1 the page is one unit wide and centred on the target, so its corner lies half a
    // unit along x and half the height along z. A page 1.5 times as high as wide would give (0.5,
    // 0, 0.75).
    content.transform().setLocalPosition({0.5f, 0, 0.5f * aspect});
    int found = 0, lost = 0, brokenEvents = 0;
    target.found.add([&] { ++found; });
    target.lost.add([&] {
        // The target must already read as not tracked when its lost handlers run.
        ++lost;
        EXPECT_FALSE(target.tracked());
    });
    broken.found.add([&] { ++brokenEvents; });
    ASSERT_TRUE(tracker.tracker().waitUntilPrepared());

    const Intrinsics k = synthetic->intrinsics();
    std::vector<double> err;
    for (int frame = 0; frame < 30; ++frame) {
        runtime.step();
        tracker.finishWork(); // the next step polls this frame's results
        // Steps 2 to 10 poll the results of frames 1 to 9, which all lie before key 12, while the
        // view is still.
        if (frame >= 2 && frame <= 10) {
            ASSERT_TRUE(target.tracked()) << "frame " << frame;
            // Results polled in this step are those of the frame handed over one step earlier.
            const auto truth = synthetic->truth(frame - 1)[0];
            const vec3 edge = content.transform().position();
            // A pinhole projection that takes world space as camera space, so the camera has to
            // sit at the origin. Scene y points up and image y down, hence the minus. With fx
            // 1000, x 0.1 and z 0.5 the point lands 200 px right of cx.
            const glm::vec2 projected{k.cx + k.fx * edge.x / edge.z, k.cy - k.fy * edge.y / edge.z};
            err.push_back(glm::distance(projected, truth.corners[1]));
        }
    }
    EXPECT_EQ(found, 1);
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(brokenEvents, 0);
    // The median of nine distances, so a single poor frame does not decide the test.
    EXPECT_LT(median(err), 0.5);
    EXPECT_EQ(tracker.latestFrame().number, 29);
    EXPECT_EQ(log.warnings(),
              std::vector<std::string>{"Marker image does not decode, no target made: " +
                                       dir / "broken.jpg"});
}

TEST(ImageTargetComponent, CameraThatStopsDeliveringLosesTheTargetAfterTheTimeout) {
    TempDir dir;
    ASSERT_TRUE(writeImageFile(dir / "page.jpg", marker(1)));
    Runtime runtime(std::make_unique<ManualClock>(1.0 / 30));
    auto& tracker = SceneObject::create("AR Camera").add<ImageTracker>();
    tracker.setFeed(std::make_unique<SyntheticPageFeed>(
        scene({page("page", marker(1), {0, 0})}, {key(0, {0, 0})}, 5, 3)));
    ImageTarget& target = makeTarget(tracker, "page", dir / "page.jpg");
    int lost = 0;
    target.lost.add([&] { ++lost; });
    ASSERT_TRUE(tracker.tracker().waitUntilPrepared());
    // Six steps for a feed of five frames, 0 to 4: the sixth finds no new picture but still polls
    // the result of frame 4, so the target is tracked when the feed has run dry. The twelve steps
    // after this loop add 0.4 s of clock time, which has to exceed the timeout.
    for (int i = 0; i < 6; ++i) {
        runtime.step();
        tracker.finishWork();
    }
    EXPECT_TRUE(target.tracked());
    EXPECT_EQ(lost, 0);
    // The feed has ended: no new pictures, the last one stays, the target goes after a while.
    for (int i = 0; i < 12; ++i)
        runtime.step();
    EXPECT_EQ(lost, 1);
    EXPECT_FALSE(target.tracked());
    EXPECT_EQ(tracker.latestFrame().number, 4);
}

namespace {

// A tracker object watching a still page, with its own feed.
ImageTracker& stillTracker(const std::string& name, int frames = 40) {
    auto& tracker = SceneObject::create(name).add<ImageTracker>();
    tracker.setFeed(std::make_unique<SyntheticPageFeed>(
        scene({page("page", marker(1), {0, 0})}, {key(0, {0, 0})}, frames, 3)));
    return tracker;
}

// Tests done() before each step, so it takes no step if the condition already holds. The tracker
// comes as a Ref and is checked after the step, because a handler run by that step may have
// destroyed it. Running out of frames is not reported; callers have to check the outcome
// themselves.
void stepUntil(Runtime& runtime, Ref<ImageTracker> tracker, const std::function<bool()>& done,
               int frames = 20) {
    for (int i = 0; i < frames && !done(); ++i) {
        runtime.step();
        if (tracker) tracker->finishWork();
    }
}

} // namespace

// A found handler that destroys the tracker's object at once: the tracking stage stops there
// instead of reading the freed component (the poses, the feed).
TEST(ImageTargetComponent, FoundHandlerMayDestroyTheTrackersObject) {
    TempDir dir;
    ASSERT_TRUE(writeImageFile(dir / "page.jpg", marker(1)));
    Runtime runtime(std::make_unique<ManualClock>(1.0 / 30));
    ImageTracker& tracker = stillTracker("AR Camera");
    SceneObject& trackerObject = tracker.sceneObject();
    ImageTarget& first = makeTarget(tracker, "page", dir / "page.jpg");
    ImageTarget& second = makeTarget(tracker, "page2", dir / "page.jpg");
    ASSERT_TRUE(tracker.tracker().waitUntilPrepared());
    int found = 0;
    auto destroy = [&] {
        // Destroys the object on the first event but counts any later one, so a stage that carried
        // on to the second target would show as found == 2.
        if (found++ == 0) runtime.destroyNow(trackerObject);
    };
    first.found.add(destroy);
    second.found.add(destroy);
    Ref<ImageTracker> ref(&tracker);
    stepUntil(runtime, ref, [&] { return found > 0; });
    ASSERT_EQ(found, 1);
    EXPECT_FALSE(ref);
    // The target lives on with its link to the destroyed tracker cleared; the steps that follow
    // must not raise anything through it.
    EXPECT_EQ(first.tracker(), nullptr);
    runtime.step(3);
    EXPECT_EQ(found, 1);
}

// A found target handed to another tracker, or to none, raises lost at once; the other tracker
// finds it again.
TEST(ImageTargetComponent, FoundTargetMovedToAnotherTrackerOrDetachedRaisesLost) {
    TempDir dir;
    ASSERT_TRUE(writeImageFile(dir / "page.jpg", marker(1)));
    Runtime runtime(std::make_unique<ManualClock>(1.0 / 30));
    ImageTracker& a = stillTracker("A");
    // With 80 frames the feed outlasts the steps of this test, at most 20 + 20 + 4, so b cannot
    // lose the target for want of pictures.
    ImageTracker& b = stillTracker("B", 80);
    ImageTarget& target = makeTarget(a, "page", dir / "page.jpg");
    std::vector<std::string> events;
    target.found.add([&] { events.push_back("found"); });
    target.lost.add([&] {
        EXPECT_FALSE(target.tracked());
        events.push_back("lost");
    });
    ASSERT_TRUE(a.tracker().waitUntilPrepared());
    stepUntil(runtime, Ref<ImageTracker>(&a), [&] { return target.tracked(); });
    ASSERT_TRUE(target.tracked());

    target.setTracker(&b);
    // No step lies between setTracker and this check: lost is raised inside the call.
    EXPECT_EQ(events, (std::vector<std::string>{"found", "lost"}));
    EXPECT_EQ(target.tracker(), &b);
    // The second tracker has to prepare the picture for itself before it can find it.
    ASSERT_TRUE(b.tracker().waitUntilPrepared());
    stepUntil(runtime, Ref<ImageTracker>(&b), [&] { return target.tracked(); });
    EXPECT_EQ(events, (std::vector<std::string>{"found", "lost", "found"}));

    target.setTracker(nullptr);
    EXPECT_EQ(events, (std::vector<std::string>{"found", "lost", "found", "lost"}));
    runtime.step(3);
    // Finishes work still under way, so that the next step has results to poll; even those must
    // not raise an event for the detached target.
    b.finishWork();
    runtime.step();
    EXPECT_EQ(events.size(), 4u);
    EXPECT_FALSE(target.tracked());
}
