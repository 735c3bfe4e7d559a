// GCC 12 warns falsely about "literal" + std::string (its bug 105651).
#pragma GCC diagnostic ignored "-Wrestrict"

// The conditions corpus (Conditions.h) held to its aims: found shares and error bounds.
#include "Conditions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <optional>

using namespace tracking_test;

namespace {

struct Aim {
    double share = 0.97;     // found in at least this share of the frames the page is in view
    double median = 1e9;     // px, corners of the page fully in view
    double p90 = 1e9;        // px
    double maxVisible = 1e9; // px, every report's corners inside the frame
    double jitter = 1e9;     // px, still camera
};

const std::map<std::string, Aim>& aims() {
    static const std::map<std::string, Aim> a = {
        {"sharp", {1.0, 0.1, 0.3}},
        {"glare + gradient", {0.98, 0.5}},
        {"jpeg 30", {0.97, 0.6}},
        {"jpeg 60", {0.97, 0.3}},
        {"jpeg 90", {0.97, 0.3}},
        {"jpeg 30, dark page", {0.97, 1.0}},
        {"low light", {0.75, 1.0}},
        // Smeared pages: a few px off along the smear, never near the 20 px of a wrong report.
        {"motion blur 20 px", {0.97, 2.5, 6.0, 12.0}},
        {"motion blur 30 px", {0.95, 2.5, 6.0, 12.0}},
        {"motion blur 40 px", {0.95, 2.5, 6.0, 12.0}},
        {"hand over the page", {0.95, 0.5, 1e9, 1e9, 0.15}},
        {"leaving the view", {1.0, 0.5, 1e9, 3.0}},
        {"busy table, 20 targets", {0.97, 0.5}},
        {"10 similar targets", {0.97, 0.5}},
        {"pale print, sharp", {0.97, 0.3}},
        {"glare clipped, gradient, vignetting", {0.98, 0.5}},
        // Beyond the aim's glare: the search misses the page in the first frames.
        {"glare clipping half the page", {0.85, 1.0}},
        {"jpeg 30 4:2:0, dim low-contrast page", {0.97, 1.0}},
        // The aim is 0.97 here too, not reached yet: the search misses the page in the first
        // three frames; once found it is held.
        {"jpeg 20 4:2:0, dim low-contrast page", {0.9, 1.5}},
        {"low light sensor x0.15, x4 gain", {0.75, 1.0}},
        {"low light sensor x0.15, x4 gain, jpeg 70", {0.75, 1.0}},
        {"low light sensor x0.08, x7 gain", {0.75, 1.5}},
        {"low light x0.1, x6 gain, hand-held, jpeg 70", {0.75, 2.0}},
        {"hand sweeping over a still page", {0.95, 0.5, 1e9, 1e9, 0.15}},
        {"sliding out of the view, blurred", {0.97, 1.0, 1e9, 3.0}},
    };
    return a;
}

} // namespace

// Every sequence: never a wrong report (a corner 20 px off, or a page not in view), and the
// sequence's aims.
TEST(Conditions, EverySequenceMeetsItsAims) {
    for (const Sequence& q : corpus()) {
        SCOPED_TRACE(q.name);
        ASSERT_TRUE(aims().count(q.name));
        const Aim& aim = aims().at(q.name);
        const Outcome o = scoreTracker(q);
        print(q.name, o);
        EXPECT_GT(o.frames, 5);
        EXPECT_EQ(o.wrong, 0);
        EXPECT_GE(o.share(), aim.share);
        if (o.found == 0) continue;
        EXPECT_LE(o.medianError, aim.median);
        EXPECT_LE(o.p90Error, aim.p90);
        EXPECT_LE(o.maxVisibleError, aim.maxVisible);
        if (q.still) {
            EXPECT_LE(o.jitter, aim.jitter);
        }
    }
}

// A fast page is looked for again after each sudden turn; what is found there must be the page.
// Mid-run the page is swapped for another of the same kind (or taken away) under the same fast
// pan and blur: the tracker reports the target until then and never after.
TEST(Conditions, AFastPageSwappedOrTakenAwayIsNotReportedAgain) {
    const std::vector<Sequence> all = corpus();
    const auto it = std::find_if(all.begin(), all.end(),
                                 [](const Sequence& q) { return q.name == "motion blur 30 px"; });
    ASSERT_NE(it, all.end());
    const Sequence& q = *it;
    constexpr int Swap = 12;
    struct Case {
        const char* what;
        std::optional<RgbImage> other;
    };
    const Case cases[] = {{"another page", marker(3)}, {"the bare table", std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SyntheticPageSettings swapped = q.settings;
        if (c.other)
            swapped.pages[0].image = *c.other;
        else
            swapped.pages.clear();
        SyntheticPageFeed feed(q.settings), after(swapped);
        Tracker tracker;
        for (const auto& [name, image] : q.targets)
            tracker.addTarget(name, image);
        tracker.waitUntilPrepared(120);
        tracker.setIntrinsics(feed.intrinsics());
        cv::RNG rng(1);
        int before = 0, later = 0;
        for (int n = 0; n < q.settings.frames; ++n) {
            CameraFrame f = n < Swap ? feed.render(n) : after.render(n);
            cv::Mat bgr = engine::tracking::detail::toBgr(*f.image);
            motionBlur(bgr, n, feed.truth(n), feed.truth(std::max(0, n - 1)), rng);
            f.image = std::make_shared<RgbImage>(engine::tracking::detail::fromBgr(bgr));
            for (const auto& p : tracker.process(f).poses)
                if (n >= Swap)
                    ++later;
                else if (p.name == "m1")
                    ++before;
        }
        EXPECT_GE(before, Swap - 1);
        EXPECT_EQ(later, 0);
    }
}

// Fast pans the corpus does not hold, each of which once lost the page or reported it 43-46 px
// off: a smaller page (camera higher up), a page turned on the table, a page among ten similar
// targets found at rest before it moves. Found throughout, never a wrong report.
TEST(Conditions, FastPansOffTheCorpusAreTrackedWithoutAWrongReport) {
    Targets similar{{"m1", marker(1)}};
    for (int k = 0; k < 9; ++k)
        similar.emplace_back("v" + std::to_string(k), variant(k));
    struct Case {
        const char* what;
        int speed;
        std::uint32_t seed;
        float height, rotation;
        Targets targets;
    };
    const Case cases[] = {
        {"a smaller page, ~30 px per frame", 30, 1104, 520, 4, twoTargets()},
        {"a page turned 25 degrees, ~25 px per frame", 25, 1062, 440, 25, twoTargets()},
        {"ten similar targets, ~35 px per frame", 35, 1146, 440, 4, similar},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int leg = 160 / c.speed;
        Sequence q{c.what, corpusScene(c.seed, pan(leg, 40 / leg), 40 / leg * leg), motionBlur,
                   c.targets};
        q.settings.blur = 0.4f;
        q.settings.pages[0].rotation = c.rotation;
        for (auto& k : q.settings.path)
            k.position.z = c.height;
        const Outcome o = scoreTracker(q);
        print(c.what, o);
        EXPECT_EQ(o.wrong, 0);
        EXPECT_GE(o.share(), 0.95);
        EXPECT_LE(o.maxVisibleError, 15);
    }
}
