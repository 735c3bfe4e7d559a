// The tracker on synthetic printed pages, against a baseline that detects and matches every
// target in every frame (ORB-1000 + OpenCV's brute-force Hamming matcher + RANSAC per target).
// Prints ms per frame and the ratio, entry->found and exit->lost frames, corner error against
// the ground truth, jitter on a still camera and identification among 1,000 targets.
// GCC 12 warns falsely about "literal" + std::string (its bug 105651).
#pragma GCC diagnostic ignored "-Wrestrict"

#include "engine/core/Log.h"
#include "engine/tracking/SyntheticPage.h"
#include "engine/tracking/Tracker.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <numeric>
#include <string>
#include <vector>

using namespace engine;
using namespace engine::tracking;

namespace {

using Clock = std::chrono::steady_clock;

// Checks that the timed work happened; any failure makes the run exit non-zero.
int& failures() {
    // A function-local static gives every part of the run one shared count, which main turns into
    // the exit code.
    static int n = 0;
    return n;
}

// A failed check is counted and printed but does not stop the run, so one run can report several.
void check(bool ok, const std::string& what) {
    if (ok) return;
    ++failures();
    std::printf("  CHECK FAILED: %s\n", what.c_str());
}

double msSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Marker i is drawn from the number base + i, so the default set covers 100 to 199. The pages
// meant to be unknown use numbers from 900 up to stay clear of it.
std::vector<RgbImage> markerImages(int n, std::uint32_t base = 100) {
    std::vector<RgbImage> out;
    for (int i = 0; i < n; ++i)
        out.push_back(drawSampleMarker(base + i));
    return out;
}

// `inView` pages side by side, each showing markers[i].
SyntheticPageSettings pagesScene(const std::vector<RgbImage>& markers, int inView, int w, int h,
                                 int frames, std::uint32_t seed) {
    // The list must hold at least inView markers, since page i takes markers[i].
    SyntheticPageSettings s;
    s.width = w;
    s.height = h;
    s.frames = frames;
    s.seed = seed;
    const int cols = std::min(inView, 2);
    for (int i = 0; i < inView; ++i) {
        PrintedPage p;
        p.name = "m" + std::to_string(i);
        p.image = markers[i];
        p.width = 150;
        // Pages fill two columns 200 apart and rows 250 apart, centred on the origin. With four in
        // view, x is -100 or 100 and y is 125 for the first row and -125 for the second; a single
        // page sits at 0, 0.
        p.centre = {(i % 2 - 0.5f * (cols - 1)) * 200.f,
                    (i / 2 - 0.5f * ((inView - 1) / 2)) * -250.f};
        // Each page is turned differently: -5, 2, 9 and 16 for the first four.
        p.rotation = float(i * 7 - 5);
        s.pages.push_back(p);
    }
    return s;
}

void addTargets(Tracker& t, const std::vector<RgbImage>& markers, int n) {
    // Target i gets the name "m" + i, the same as page i in pagesScene. speed() relies on this
    // when it reads the index back out of a pose's name.
    for (int i = 0; i < n; ++i)
        t.addTarget("m" + std::to_string(i), markers[i]);
    // Waiting here keeps target preparation out of the frame times measured afterwards.
    t.waitUntilPrepared(120);
}

// kps and desc run in parallel, one entry per target, and are filled once in the constructor.
// frame() then computes features for the camera image alone and compares them with each target in
// turn.
struct Baseline {
    cv::Ptr<cv::ORB> orb = cv::ORB::create(1000);
    cv::BFMatcher matcher{cv::NORM_HAMMING};
    std::vector<std::vector<cv::KeyPoint>> kps;
    std::vector<cv::Mat> desc;

    explicit Baseline(const std::vector<RgbImage>& markers, int n) {
        for (int i = 0; i < n; ++i) {
            // The matrix wraps the marker's pixels without copying them. Its constructor wants a
            // non-const pointer, hence the cast; the conversion to grey only reads through it.
            cv::Mat rgb(markers[i].height, markers[i].width, CV_8UC3,
                        const_cast<std::uint8_t*>(markers[i].pixels.data()));
            cv::Mat g;
            cv::cvtColor(rgb, g, cv::COLOR_RGB2GRAY);
            kps.emplace_back();
            desc.emplace_back();
            orb->detectAndCompute(g, cv::noArray(), kps.back(), desc.back());
        }
    }
    int frame(const CameraFrame& f) {
        cv::Mat rgb(f.height(), f.width(), CV_8UC3,
                    const_cast<std::uint8_t*>(f.image->pixels.data()));
        cv::Mat g;
        cv::cvtColor(rgb, g, cv::COLOR_RGB2GRAY);
        std::vector<cv::KeyPoint> k;
        cv::Mat d;
        orb->detectAndCompute(g, cv::noArray(), k, d);
        int found = 0;
        for (std::size_t t = 0; t < desc.size(); ++t) {
            std::vector<std::vector<cv::DMatch>> m;
            // Target descriptors are the query and the frame's are the train set, so queryIdx
            // points into the target's keypoints and trainIdx into the frame's. Each target
            // descriptor gets its two nearest neighbours.
            matcher.knnMatch(desc[t], d, m, 2);
            std::vector<cv::Point2f> a, b;
            // A match is kept when it is clearly better than the runner-up: distances 40 and 60
            // pass, since 40 < 48, while 50 and 60 do not. The size test comes first because a
            // frame with fewer than two descriptors yields shorter lists.
            for (auto& mm : m)
                if (mm.size() == 2 && mm[0].distance < 0.8f * mm[1].distance) {
                    a.push_back(kps[t][mm[0].queryIdx].pt);
                    b.push_back(k[mm[0].trainIdx].pt);
                }
            if (a.size() < 10) continue;
            std::vector<unsigned char> inl;
            // RANSAC allows 4 pixels of error and at most 2,000 tries, and marks each agreeing
            // pair with 1 in inl. The result is empty when no homography fits, so that is tested
            // before the inliers are counted.
            cv::Mat H = cv::findHomography(a, b, cv::RANSAC, 4.0, inl, 2000);
            if (!H.empty() && std::count(inl.begin(), inl.end(), 1) >= 12) ++found;
        }
        return found;
    }
};

// All frames are rendered before the measuring loop, and one set serves both the tracker and the
// baseline, so they see the same pictures.
std::vector<CameraFrame> renderAll(const SyntheticPageFeed& feed) {
    std::vector<CameraFrame> out;
    for (int n = 0; n < feed.settings().frames; ++n)
        out.push_back(feed.render(n));
    return out;
}

// A slow sway about the pages, so tracking has motion to follow.
std::vector<CameraKey> swayPath(int frames) {
    std::vector<CameraKey> p;
    for (int i = 0; i <= 4; ++i) {
        CameraKey k;
        // Five keys spread evenly from the first frame to the last: 45 frames give keys at 0, 11,
        // 22, 33 and 44. The view point alternates between x = -25 and 25, and the camera follows
        // at half that distance.
        k.frame = i * (frames - 1) / 4;
        k.lookAt = {float(i % 2 ? 25 : -25), 0, 0};
        k.position = {k.lookAt.x * 0.5f, -150, 520};
        p.push_back(k);
    }
    return p;
}

double percentile(std::vector<double> v, double q) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(q * v.size()))];
}

void speed(const std::vector<RgbImage>& markers, int w, int h, int threads,
           const std::vector<int>& sets = {1, 20, 100}) {
    std::printf("\n== ms per frame, %dx%d, %s (search frames / tracked-only frames / all)\n", w, h,
                threads == 1 ? "one thread" : "all threads");
    for (int set : sets) {
        TrackerSettings ts;
        ts.threads = threads;
        // One tracker serves all scenes of a set size, so the targets are prepared once; the blank
        // frames at the end of each scene separate them.
        Tracker tracker(ts);
        addTargets(tracker, markers, set);
        // A negative value means not measured yet. It stays so when threads is not 1, and the
        // ratio is then left out of the printed line.
        double baseMs = -1;
        // There cannot be more pages in view than targets in the set, so a set of one runs a
        // single scene.
        for (int inView = 1; inView <= std::min(4, set); ++inView) {
            auto s = pagesScene(markers, inView, w, h, 45, 7 + inView);
            s.path = swayPath(s.frames);
            SyntheticPageFeed feed(s);
            auto frames = renderAll(feed);
            tracker.setIntrinsics(feed.intrinsics());
            std::vector<double> searchMs, trackMs, all;
            int tracked = 0, wrong = 0;
            for (const auto& f : frames) {
                // A frame counts as a search frame or a tracked-only frame by what the tracker
                // reports, and goes into the overall list either way.
                auto r = tracker.process(f);
                (r.searched ? searchMs : trackMs).push_back(r.ms);
                all.push_back(r.ms);
                tracked += int(r.poses.size());
                // Pages in view are m0 up to m(inView - 1). With two in view a pose named m5 is
                // wrong, while m1 is not.
                for (const auto& p : r.poses)
                    wrong += std::stoi(p.name.substr(1)) >= inView;
            }
            // Leave the pages so the next scene starts untracked.
            CameraFrame blank = frames.back();
            // An even grey picture has no features to match. The width is widened to size_t before
            // multiplying so the byte count is not computed in int.
            blank.image = std::make_shared<RgbImage>(
                RgbImage{w, h, std::vector<std::uint8_t>(size_t(w) * h * 3, 90)});
            for (int i = 0; i < 5; ++i) {
                blank.number = frames.back().number + 1 + i;
                blank.time = blank.number / 30.0;
                tracker.process(blank);
            }
            // The baseline runs once per set size, in the first scene with one page in view, and
            // its time is reused for the scenes with more pages.
            if (baseMs < 0 && threads == 1) {
                Baseline base(markers, set);
                // Its cost grows with the number of targets, so two frames are enough for 100
                // targets and four for smaller sets. They are taken from frame 10 on.
                const int n = set >= 100 ? 2 : 4;
                auto t0 = Clock::now();
                int found = 0;
                for (int i = 0; i < n; ++i)
                    found += base.frame(frames[10 + i]);
                baseMs = msSince(t0) / n;
                std::printf("  baseline %3d targets: %8.1f ms per frame (%d homographies accepted "
                            "in %d frames)\n",
                            set, baseMs, found, n);
            }
            // Poses are summed over the scene: 45 frames with four pages could give 180, and at
            // least 135 are required. The integer division rounds down, so one page needs 33 of
            // 45.
            check(tracked >= int(frames.size()) * inView * 3 / 4,
                  "tracked in most frames: " + std::to_string(set) + " in set, " +
                      std::to_string(inView) + " in view");
            check(wrong == 0, "no pose for a target out of view");
            const double mean = std::accumulate(all.begin(), all.end(), 0.0) / all.size();
            // An empty list gives NAN rather than a division by zero, for instance when no frame
            // of a scene was tracked without a search.
            auto avg = [](const std::vector<double>& v) {
                return v.empty() ? NAN : std::accumulate(v.begin(), v.end(), 0.0) / v.size();
            };
            std::printf("  %3d in set, %d in view: search %6.2f  tracked %6.2f  all %6.2f ms; "
                        "tracked %.2f of %d per frame",
                        set, inView, avg(searchMs), avg(trackMs), mean,
                        double(tracked) / frames.size(), inView);
            if (baseMs > 0) std::printf("; baseline/tracker %.0fx", baseMs / mean);
            std::printf("\n");
        }
    }
}

// submit()/poll() as the app runs it: the search on its own thread, so the tracking thread's
// frame time is what a frame costs there.
void asyncSpeed(const std::vector<RgbImage>& markers) {
    std::printf("\n== submit/poll with the search thread, 1280x720, 20 in the set "
                "(tracking-thread ms per frame)\n");
    TrackerSettings ts;
    ts.threads = 1;
    Tracker tracker(ts);
    addTargets(tracker, markers, 20);
    // Numbering runs on through all four scenes and their blank frames, so the one tracker sees
    // frame numbers and times that keep rising.
    int frameNumber = 0;
    for (int inView = 1; inView <= 4; ++inView) {
        auto s = pagesScene(markers, inView, 1280, 720, 45, 7 + inView);
        s.path = swayPath(s.frames);
        SyntheticPageFeed feed(s);
        auto frames = renderAll(feed);
        tracker.setIntrinsics(feed.intrinsics());
        std::vector<double> ms;
        int tracked = 0;
        // The frame is copied because its number and time are rewritten; the pixels are held
        // through a shared pointer and are not duplicated.
        for (auto f : frames) {
            f.number = frameNumber++;
            f.time = f.number / 30.0;
            tracker.submit(f, f.time);
            // Each submit is followed by a drain and one poll, so ms gains exactly one entry per
            // frame, 45 for each scene.
            tracker.drain();
            auto u = tracker.poll(f.time);
            ms.push_back(u.ms);
            tracked += int(u.poses.size());
        }
        CameraFrame blank;
        blank.image = std::make_shared<RgbImage>(
            RgbImage{1280, 720, std::vector<std::uint8_t>(1280 * 720 * 3, 90)});
        // These five polls are not recorded, so leaving the pages does not count in the
        // percentiles.
        for (int i = 0; i < 5; ++i) {
            blank.number = frameNumber++;
            blank.time = blank.number / 30.0;
            tracker.submit(blank, blank.time);
            tracker.drain();
            tracker.poll(blank.time);
        }
        check(tracked >= int(frames.size()) * inView * 3 / 4,
              "tracked in most frames (submit), " + std::to_string(inView) + " in view");
        std::printf("  %d in view: median %.2f ms, p90 %.2f ms, max %.2f ms; tracked %.2f of %d "
                    "per frame\n",
                    inView, percentile(ms, 0.5), percentile(ms, 0.9), percentile(ms, 1.0),
                    double(tracked) / frames.size(), inView);
    }
}

struct Quality {
    std::vector<double> errors;
    int entryToFound = -1, exitToLost = -1;
    float visibleAtFound = -1;
};

void entryExit(const std::vector<RgbImage>& markers) {
    std::printf("\n== entry -> found, exit -> lost, corner error (1280x720, 20 in the set)\n");
    TrackerSettings one;
    one.threads = 1;
    Tracker tracker(one);
    addTargets(tracker, markers, 20);
    for (std::uint32_t seed : {3u, 4u, 5u}) {
        auto s = pagesScene(markers, 1, 1280, 720, 150, seed);
        s.path = defaultCameraPath(s.pages, 150);
        s.frames = 165; // the last key holds: time to be lost
        SyntheticPageFeed feed(s);
        tracker.setIntrinsics(feed.intrinsics());
        // -1 means not seen yet. Each is set once, at the first frame where its event happens, so
        // later repeats do not move it.
        int entry = -1, exit = -1, found = -1, lost = -1;
        float visibleAtFound = 0, visibleAtLost = 0;
        bool wasVisible = false;
        std::vector<double> err;
        for (int n = 0; n < s.frames; ++n) {
            // There is one page in the scene, so its truth is entry 0. The visible value is a
            // share from 0 to 1, printed below as a percentage.
            auto truth = feed.truth(n)[0];
            if (truth.visible > 0 && entry < 0) entry = n;
            if (truth.visible > 0) wasVisible = true;
            // wasVisible keeps the frames before the page comes into view from being taken for its
            // exit.
            if (wasVisible && truth.visible == 0 && exit < 0) exit = n;
            auto r = tracker.process(feed.render(n));
            for (const auto& e : r.events) {
                if (e.kind == TrackingEvent::Kind::Found && found < 0) {
                    found = n;
                    visibleAtFound = truth.visible;
                }
                // A loss counts only after a find on this path, so one carried over from the
                // previous path on the same tracker is ignored.
                if (e.kind == TrackingEvent::Kind::Lost && found >= 0 && lost < 0) {
                    lost = n;
                    visibleAtLost = truth.visible;
                }
            }
            // Corner error is collected only while the whole page is in view, four distances per
            // pose.
            for (const auto& p : r.poses)
                if (truth.visible >= 1)
                    for (int c = 0; c < 4; ++c)
                        err.push_back(glm::distance(p.corners[c], truth.corners[c]));
        }
        check(found >= 0 && lost >= 0 && !err.empty(),
              "found and lost on path " + std::to_string(seed));
        check(visibleAtFound < 0.5f, "found before half in view on path " + std::to_string(seed));
        // The delays are differences in frames: an exit at 140 and a loss at 143 print 3. If
        // either did not happen, 999 is printed instead.
        std::printf("  path %u: entry->found %d frames (%.0f%% in view), exit->lost %d frames "
                    "(%.0f%% in view when lost); corner error median %.3f px, p90 %.3f px over "
                    "%zu corners\n",
                    seed, found - entry, 100 * visibleAtFound,
                    lost < 0 || exit < 0 ? 999 : lost - exit, 100 * visibleAtLost,
                    percentile(err, 0.5), percentile(err, 0.9), err.size());
    }
    // The same path over a photo and a marker not in the set, with 100 targets in the set:
    // nothing may be found.
    Tracker hundred(one);
    addTargets(hundred, markers, 100);
    for (std::uint32_t seed : {3u, 4u, 5u, 6u, 7u}) {
        auto s = pagesScene(markers, 2, 1280, 720, 150, seed);
        // pagesScene put two markers from the set on the pages, so both images must be replaced.
        // 900 + seed gives 903 to 907, outside the set's 100 to 199.
        s.pages[0].image = drawSamplePhoto(seed, 480, 640);
        s.pages[1].image = drawSampleMarker(900 + seed);
        s.path = defaultCameraPath(s.pages, 150);
        SyntheticPageFeed feed(s);
        hundred.setIntrinsics(feed.intrinsics());
        int found = 0, poses = 0;
        for (int n = 0; n < s.frames; ++n) {
            auto r = hundred.process(feed.render(n));
            // Poses and found events are counted separately, and either one being above zero fails
            // the check.
            poses += int(r.poses.size());
            for (const auto& e : r.events)
                found += e.kind == TrackingEvent::Kind::Found;
        }
        check(found == 0 && poses == 0, "nothing found on non-marker pages");
        std::printf("  path %u over a photo and an unknown marker: %d found, %d poses\n", seed,
                    found, poses);
    }
}

void jitter(const std::vector<RgbImage>& markers) {
    std::printf("\n== jitter on a still camera (1280x720, corner standard deviation)\n");
    // Each pass builds a new tracker and the same scene with the same seed, so smoothing is the
    // only thing that differs between the two lines.
    for (bool smoothing : {true, false}) {
        TrackerSettings ts;
        ts.threads = 1;
        ts.smoothing = smoothing;
        Tracker tracker(ts);
        addTargets(tracker, markers, 20);
        auto s = pagesScene(markers, 1, 1280, 720, 60, 11);
        CameraKey k;
        k.position = {0, -150, 480};
        // A single key keeps the camera in place, which is why the truth of frame 0 can be used
        // for every frame.
        s.path = {k};
        SyntheticPageFeed feed(s);
        tracker.setIntrinsics(feed.intrinsics());
        std::vector<std::vector<glm::vec2>> corners(4);
        std::vector<double> err;
        auto truth = feed.truth(0)[0];
        for (int n = 0; n < s.frames; ++n) {
            auto r = tracker.process(feed.render(n));
            // Ten of the 60 frames are dropped, leaving 50, of which at least 45 must be tracked.
            if (n < 10) continue; // settle
            for (const auto& p : r.poses)
                for (int c = 0; c < 4; ++c) {
                    corners[c].push_back(p.corners[c]);
                    err.push_back(glm::distance(p.corners[c], truth.corners[c]));
                }
        }
        check(corners[0].size() >= 45, "tracked on the still camera");
        double sd = 0;
        // For each corner this takes the root of the mean squared distance from its average
        // position, x and y together. Points at (0, 0) and (2, 0) average to (1, 0) and give 1.
        // The four results are added up and divided by 4 when printed.
        for (const auto& c : corners) {
            glm::vec2 mean(0);
            for (auto p : c)
                mean += p;
            mean /= float(c.size());
            double v = 0;
            for (auto p : c)
                v += glm::dot(p - mean, p - mean);
            sd += std::sqrt(v / c.size());
        }
        std::printf("  smoothing %-3s: jitter %.4f px, corner error median %.3f px, p90 %.3f px "
                    "(%zu frames tracked of 50)\n",
                    smoothing ? "on" : "off", sd / 4, percentile(err, 0.5), percentile(err, 0.9),
                    corners[0].size());
    }
}

void identification() {
    std::printf("\n== identification among 1,000 targets (1280x720, one search frame)\n");
    auto t0 = Clock::now();
    TrackerSettings one;
    one.threads = 1;
    Tracker tracker(one);
    std::vector<RgbImage> shown;
    for (int i = 0; i < 1000; ++i) {
        RgbImage m = drawSampleMarker(5000 + i, 360, 480);
        // Two markers are kept to be shown later. The loop index puts t437 first and t901 second,
        // the order the naming test below expects.
        if (i == 437 || i == 901) shown.push_back(m);
        tracker.addTarget("t" + std::to_string(i), m);
    }
    tracker.waitUntilPrepared(300);
    // The same expression serves twice: divided by 1,000 it turns milliseconds into seconds, and
    // it is also the share of each of the 1,000 targets. 20,000 ms prints as 20.0 s and 20.0 ms
    // each.
    std::printf("  prepared 1,000 targets in %.1f s (%.1f ms each)\n", msSince(t0) / 1000,
                msSince(t0) / 1000);
    {
        // The first frame after adding builds the index; time it apart from the search.
        CameraFrame blank;
        blank.number = 0;
        blank.image = std::make_shared<RgbImage>(
            RgbImage{1280, 720, std::vector<std::uint8_t>(1280 * 720 * 3, 90)});
        std::printf("  first frame (builds the index): %.1f ms\n", tracker.process(blank).ms);
    }
    std::vector<double> ms;
    int right = 0, wrong = 0;
    for (int which = 0; which < 2; ++which) {
        // One page and one frame: each marker has to be recognised from a single picture, with no
        // earlier frame to help.
        SyntheticPageSettings s = pagesScene({shown[which]}, 1, 1280, 720, 1, 21 + which);
        CameraKey k;
        k.position = {0, -150, 480};
        s.path = {k};
        SyntheticPageFeed feed(s);
        tracker.setIntrinsics(feed.intrinsics());
        CameraFrame f = feed.render(0);
        // The frames are numbered 1000 and 2000, each followed by five blank ones, so numbers and
        // times keep rising after the blank frame 0.
        f.number = 1000 * (which + 1);
        f.time = f.number / 30.0;
        auto r = tracker.process(f);
        ms.push_back(r.ms);
        // The condition chooses which counter is raised. For the first picture only t437 is right,
        // for the second only t901; a pose with another name counts as wrong.
        for (const auto& p : r.poses)
            (p.name == (which ? "t901" : "t437") ? right : wrong)++;
        // Away from it again.
        CameraFrame blank = f;
        blank.image = std::make_shared<RgbImage>(
            RgbImage{1280, 720, std::vector<std::uint8_t>(1280 * 720 * 3, 90)});
        for (int i = 1; i <= 5; ++i) {
            blank.number = f.number + i;
            blank.time = blank.number / 30.0;
            tracker.process(blank);
        }
    }
    std::printf("  search frame %.1f / %.1f ms; right %d of 2, wrong %d\n", ms[0], ms[1], right,
                wrong);
    check(right == 2 && wrong == 0, "identified among 1,000");
}

// Time from addTarget to Ready: a 480x640 marker file and a 12000x9000 print file.
void preparation() {
    std::printf("\n== target preparation (file to ready, preparation thread)\n");
    const auto dir = std::filesystem::temp_directory_path() / "varnelar-bench-tracking";
    std::filesystem::create_directories(dir);
    RgbImage m = drawSampleMarker(42);
    writeImageFile((dir / "m.jpg").string(), m);
    {
        // The inner scope releases the enlarged picture, 108 million pixels or 324 MB in memory,
        // before anything is timed. Colours are swapped to BGR because imwrite expects that order.
        // The resize does not keep the proportions, since only the size of the file matters here.
        cv::Mat rgb(m.height, m.width, CV_8UC3, m.pixels.data()), bgr, huge;
        cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
        cv::resize(bgr, huge, cv::Size(12000, 9000), 0, 0, cv::INTER_LINEAR);
        cv::imwrite((dir / "huge.jpg").string(), huge, {cv::IMWRITE_JPEG_QUALITY, 85});
    }
    for (const char* name : {"m.jpg", "huge.jpg"}) {
        std::vector<double> ms;
        // Each of the five rounds uses a new tracker, so preparation starts from nothing each
        // time.
        for (int i = 0; i < 5; ++i) {
            TrackerSettings one;
            one.threads = 1;
            Tracker tracker(one);
            const auto t0 = Clock::now();
            const int id = tracker.addTarget("t", (dir / name).string());
            // This is how long the caller is held up by addTarget; the figure stored in ms after
            // the wait also includes the preparation.
            const double addMs = msSince(t0);
            tracker.waitUntilPrepared(60);
            ms.push_back(msSince(t0));
            check(tracker.state(id) == TargetState::Ready, std::string(name) + " prepared");
            if (i == 0)
                std::printf("  %-8s addTarget returned in %.3f ms; %s\n", name, addMs,
                            tracker.state(id) == TargetState::Ready ? "ready" : "FAILED");
        }
        std::printf("  %-8s ready after %.1f ms (median of 5)\n", name, percentile(ms, 0.5));
    }
    std::filesystem::remove_all(dir);
}

} // namespace

// With arguments, only the named parts run: speed, speed480, threads, submit, entry, jitter,
// thousand, prepare; speed20 is speed with only the 20-target set (the aims are for it).
int main(int argc, char** argv) {
    Log::setEcho(false);
    // Line buffering makes each result appear as soon as its line is complete, even when the
    // output goes to a pipe or a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Options ("--benchmark_min_time=…" from bench/run-all.sh) are not part names.
    std::vector<std::string> parts;
    // rfind with position 0 can match only at the start, so this drops whatever begins with two
    // dashes and keeps the rest as part names.
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind("--", 0) != 0) parts.emplace_back(argv[i]);
    // With no names given every part is wanted.
    auto want = [&](const char* part) {
        return parts.empty() || std::find(parts.begin(), parts.end(), part) != parts.end();
    };
    const auto t0 = Clock::now();
    // The largest set in the parts below has 100 targets, so all of them can share this one list.
    const auto markers = markerImages(100);
    if (want("speed")) speed(markers, 1280, 720, 1);
    if (want("speed480")) speed(markers, 640, 480, 1);
    // speed20 has to be named explicitly. In a run without arguments want() would say yes, and the
    // 20-target set would be measured twice.
    if (!parts.empty() && want("speed20")) speed(markers, 1280, 720, 1, {20});
    // 0 stands for all threads; speed() then skips the baseline, which is measured for one thread
    // only.
    if (want("threads")) speed(markers, 1280, 720, 0);
    if (want("submit")) asyncSpeed(markers);
    if (want("entry")) entryExit(markers);
    if (want("jitter")) jitter(markers);
    if (want("thousand")) identification();
    if (want("prepare")) preparation();
    std::printf("\nwhole run %.0f s\n", msSince(t0) / 1000);
    if (failures() > 0)
        std::printf("%d checks FAILED: the timed work did not happen\n", failures());
    return failures() > 0 ? 1 : 0;
}
