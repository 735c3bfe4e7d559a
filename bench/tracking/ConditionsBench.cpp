// The tracker on the conditions corpus (tests/engine/tracking/Conditions.h) against two per-frame
// baselines run over the same frames: naive ORB-1000 (brute-force Hamming, ratio 0.8, RANSAC per
// target) and SIFT with FLANN (KD-trees, ratio 0.75, RANSAC per target), all on one core. Prints
// per sequence: found share, frames to find, drops, corner error, jitter (still camera), wrong
// reports and ms per frame, with the baselines' time as a ratio to the tracker's. Then search
// frames alone on busy tables (wood, grass, gravel, shelves; a target's page failing verification
// under glare) with 20 and 100 targets, and 1,000 targets from a prepared dataset: load time,
// memory, search time.
//
// bench_tracking_conditions [conditions] [busy] [thousand] [--only=TEXT] [--tracker-only]
//     [--dump=DIR] [--frames=DIR]
// (all parts when none named; --only runs the sequences whose name holds TEXT)
// GCC 12 warns falsely about "literal" + std::string (its bug 105651).
#pragma GCC diagnostic ignored "-Wrestrict"

#include "Conditions.h"

#include "engine/core/Log.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/flann.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <malloc.h>
#include <string>
#include <time.h>
#include <vector>

using namespace tracking_test;

namespace {

using Clock = std::chrono::steady_clock;

// check() adds to this count and lets the run go on, so one failed check does not cost the
// remaining tables. main() turns a count above zero into exit code 1 at the end.
int failures = 0;
std::string saveFramesTo; // --frames=DIR: one frame of each busy table written there
bool trackerOnly = false; // --tracker-only: the tracker without the baselines (profiling)
void check(bool ok, const std::string& what) {
    if (ok) return;
    ++failures;
    std::printf("  CHECK FAILED: %s\n", what.c_str());
}

// The calling thread's CPU time.
double cpuMs() {
    // Seconds and nanoseconds are joined into milliseconds: 2 s and 500,000,000 ns give 2500. Only
    // the difference between two calls on the same thread is meaningful, and work done on other
    // threads is not in it.
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// steady_clock does not jump when the system time is adjusted, so the difference cannot come out
// negative.
double msSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

cv::Mat grayOf(const RgbImage& image) {
    // This Mat borrows the image's pixels without copying them, with rows packed tightly. The
    // constructor wants a non-const pointer, hence the cast; cvtColor only reads from it. The gray
    // result has its own memory and may outlive the image.
    cv::Mat rgb(image.height, image.width, CV_8UC3, const_cast<std::uint8_t*>(image.pixels.data()));
    cv::Mat g;
    cv::cvtColor(rgb, g, cv::COLOR_RGB2GRAY);
    return g;
}

// Every target detected and matched in every frame; a homography with enough inliers is a report.
class Baseline {
public:
    // The targets' features are computed here once, so the time measured around frame() holds the
    // work on the camera frame and the matching, not this preparation.
    Baseline(bool sift, const Targets& targets) : _sift(sift) {
        if (sift)
            _detector = cv::SIFT::create();
        else
            _detector = cv::ORB::create(1000);
        for (const auto& [name, image] : targets) {
            Target t;
            t.name = name;
            t.w = image.width;
            t.h = image.height;
            _detector->detectAndCompute(grayOf(image), cv::noArray(), t.kps, t.desc);
            _targets.push_back(std::move(t));
        }
    }

    // Detects the frame's features, indexes them, then asks that index for each target's
    // descriptors in turn. A target that fails one of the tests below is passed over, so the
    // result holds between zero and one report per target.
    std::vector<Report> frame(const CameraFrame& f) {
        std::vector<cv::KeyPoint> kps;
        cv::Mat desc;
        _detector->detectAndCompute(grayOf(*f.image), cv::noArray(), kps, desc);
        std::vector<Report> out;
        // The ratio test needs two neighbours for a descriptor, so a frame with fewer than two
        // descriptors, such as a blank one, yields no reports. Targets get the same test below.
        if (desc.rows < 2) return out;
        // The matcher is built anew for each frame because it indexes that frame's descriptors.
        // SIFT's are float vectors, which KD-trees can split; ORB's are bit strings, compared by
        // counting differing bits.
        cv::Ptr<cv::DescriptorMatcher> matcher;
        if (_sift)
            matcher =
                cv::makePtr<cv::FlannBasedMatcher>(cv::makePtr<cv::flann::KDTreeIndexParams>(4),
                                                   cv::makePtr<cv::flann::SearchParams>(32));
        else
            matcher = cv::makePtr<cv::BFMatcher>(cv::NORM_HAMMING);
        // The frame is the trained side and the targets are the queries, so one index serves all
        // targets. It also settles which index is which below: queryIdx points into the target's
        // key points, trainIdx into the frame's.
        matcher->add(std::vector<cv::Mat>{desc});
        matcher->train();
        const float ratio = _sift ? 0.75f : 0.8f;
        for (const auto& t : _targets) {
            if (t.desc.rows < 2) continue;
            std::vector<std::vector<cv::DMatch>> m;
            matcher->knnMatch(t.desc, m, 2);
            std::vector<cv::Point2f> a, b;
            // A match is kept when it is clearly better than the runner-up. With ratio 0.75 and a
            // second distance of 100, a best distance of 60 passes and 80 does not. This drops
            // look-alike features, which repeated patterns produce in numbers.
            for (const auto& mm : m)
                if (mm.size() == 2 && mm[0].distance < ratio * mm[1].distance) {
                    // a and b must grow together: entry i of each forms one pair, from target
                    // pixels to frame pixels, and findHomography relies on that.
                    a.push_back(t.kps[mm[0].queryIdx].pt);
                    b.push_back(kps[mm[0].trainIdx].pt);
                }
            if (a.size() < 10) continue;
            std::vector<unsigned char> inl;
            // RANSAC counts a pair as an inlier when the mapped target point lands within 4 px of
            // its frame point, and tries at most 2000 samples. inl gets one flag per pair.
            cv::Mat H = cv::findHomography(a, b, cv::RANSAC, 4.0, inl, 2000);
            // An empty matrix means no homography was found and must be ruled out before M is made
            // from it. With 10 or 11 pairs a target gets as far as RANSAC but cannot reach the 12
            // inliers needed for a report.
            if (H.empty() || std::count(inl.begin(), inl.end(), 1) < 12) continue;
            const cv::Matx33d M(H);
            Report r{t.name, {}};
            // Pixel centres lie at whole numbers, so the image's outer edges are half a pixel
            // further out: a target 100 px wide runs from -0.5 to 99.5. The corners go round from
            // the top left by way of the top right.
            const cv::Point2d c[4] = {
                {-0.5, -0.5}, {t.w - 0.5, -0.5}, {t.w - 0.5, t.h - 0.5}, {-0.5, t.h - 0.5}};
            for (int i = 0; i < 4; ++i) {
                const cv::Vec3d v = M * cv::Vec3d(c[i].x, c[i].y, 1);
                // The homography gives homogeneous coordinates; dividing by the third one gives
                // the frame pixel, and leaving it out would lose the perspective.
                r.corners[i] = glm::vec2(float(v[0] / v[2]), float(v[1] / v[2]));
            }
            out.push_back(r);
        }
        return out;
    }

private:
    // Row i of desc describes kps[i]; frame() looks key points up by descriptor row, so neither
    // may be sorted or filtered alone.
    struct Target {
        std::string name;
        int w = 0, h = 0;
        std::vector<cv::KeyPoint> kps;
        cv::Mat desc;
    };
    bool _sift;
    cv::Ptr<cv::Feature2D> _detector;
    std::vector<Target> _targets;
};

// Joins seven table columns in the order of the header that conditions() prints, so the two must
// change together. Errors and jitter are cut to five characters, not rounded: 1.237890 reads
// "1.237". A dash stands where nothing was found, and for jitter also where the camera moves.
std::string cell(const Outcome& o, bool still) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "%.0f %% | %s | %d | %s / %s | %s | %d | %.1f", 100 * o.share(),
                  o.framesToFind < 0 ? "-" : std::to_string(o.framesToFind).c_str(), o.drops,
                  o.found ? (std::to_string(o.medianError).substr(0, 5)).c_str() : "-",
                  o.found ? (std::to_string(o.p90Error).substr(0, 5)).c_str() : "-",
                  still && o.found ? std::to_string(o.jitter).substr(0, 5).c_str() : "-", o.wrong,
                  o.ms);
    return buf;
}

// An empty filter lets all sequences through. A dump folder, when set, makes main() write pictures
// and leave without measuring.
std::string only, dumpDir;

// Every tenth frame of the chosen sequences, spoiled, as PNG: to look at what the tracker gets.
void dump() {
    for (const Sequence& q : corpus()) {
        if (!only.empty() && q.name.find(only) == std::string::npos) continue;
        std::string stem = q.name;
        // Characters other than letters and digits become underscores, so a name with spaces or
        // slashes still makes one plain file name. The cast is needed because isalnum is undefined
        // for negative char values.
        for (char& c : stem)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        // score() serves here just as the source of the frames: the callback writes pictures,
        // reports nothing, and the resulting outcome is dropped.
        score(q, [&](const CameraFrame& f) {
            if (f.number % 10 == 0)
                cv::imwrite(dumpDir + "/" + stem + "_" + std::to_string(f.number) + ".png",
                            engine::tracking::detail::toBgr(*f.image));
            return std::vector<Report>{};
        });
    }
}

void conditions() {
    std::printf("\n## Conditions corpus, 1280x720, one core\n\n");
    std::printf("found | frames to find | drops | corner error median / p90 px | jitter px | "
                "wrong reports | ms/frame\n\n");
    std::printf("| sequence | method | found | to find | drops | error med / p90 | jitter | "
                "wrong | ms | ms / tracker's |\n|---|---|---|---|---|---|---|---|---|---|\n");
    for (const Sequence& q : corpus()) {
        if (!only.empty() && q.name.find(only) == std::string::npos) continue;
        // One thread for the tracker matches the single OpenCV thread set in main(), which keeps
        // the time ratios to the baselines fair.
        const Outcome ours = scoreTracker(q, TrackerSettings{.threads = 1});
        check(ours.frames > 0, q.name + ": the page was in view");
        std::printf("| %s | tracker | %s | 1 |\n", q.name.c_str(), cell(ours, q.still).c_str());
        // Leaves before the baselines are built, so that their feature extraction does not show up
        // in a profile of the tracker.
        if (trackerOnly) {
            print(q.name, ours);
            continue;
        }
        // Each sequence brings its own targets, so the baselines are built again for each. This
        // happens outside the scored callbacks, which hold the per-frame work alone.
        Baseline orb(false, q.targets), sift(true, q.targets);
        const Outcome o = score(q, [&](const CameraFrame& f) { return orb.frame(f); });
        const Outcome s = score(q, [&](const CameraFrame& f) { return sift.frame(f); });
        // One decimal below 10x, so a baseline faster than the tracker does not read "0x".
        auto ratio = [&](double ms) {
            char text[32];
            // Against a tracker time of 5 ms, a baseline at 2 ms reads 0.4x, one at 45 ms reads
            // 9.0x and one at 60 ms reads 12x.
            const double r = ms / ours.ms;
            std::snprintf(text, sizeof text, r < 10 ? "%.1fx" : "%.0fx", r);
            return std::string(text);
        };
        std::printf("| | ORB-1000 | %s | %s |\n", cell(o, q.still).c_str(), ratio(o.ms).c_str());
        std::printf("| | SIFT+FLANN | %s | %s |\n", cell(s, q.still).c_str(), ratio(s.ms).c_str());
    }
}

struct Spread {
    double median = 0, p99 = 0, max = 0;
};

// Takes a copy because it sorts. For 120 values the median is entry 60, the upper of the two
// middle ones, and p99 is entry 118, the second largest. An empty list gives zeros, which is what
// the baseline columns show under --tracker-only.
Spread spreadOf(std::vector<double> v) {
    if (v.empty()) return {};
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)], v.back()};
}

std::string spreadCell(const Spread& s) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f / %.1f / %.1f", s.median, s.p99, s.max);
    return buf;
}

// Table textures made by code, the kind of busy ground real tables are photographed on. Each
// covers 2048x2048 px, printed 1800 mm wide under the pages.
constexpr int TexturePixels = 2048;

// The fixed seed makes the same picture on each run, so timings of different runs compare. All
// random values come from one stream: adding or reordering a draw changes everything painted after
// it. Colours are in BGR order until fromBgr at the end.
RgbImage grass(std::uint32_t seed) {
    cv::RNG rng(seed);
    cv::Mat t(TexturePixels, TexturePixels, CV_8UC3, cv::Scalar(30, 70, 40));
    // Blades: short thin strokes, mostly upright, in greens and straw.
    for (int i = 0; i < 90000; ++i) {
        const cv::Point2d a(rng.uniform(0, TexturePixels), rng.uniform(0, TexturePixels));
        const double angle = CV_PI / 2 + rng.gaussian(0.45), len = rng.uniform(8.0, 34.0);
        // Image y grows downwards, so subtracting makes the blade rise from its root. At 90
        // degrees a 20 px blade from (100, 100) ends at (100, 80).
        const cv::Point2d b = a - len * cv::Point2d(std::cos(angle), std::sin(angle));
        // The upper bound of an integer uniform() is excluded, so the test for zero below picks
        // one blade in eight on average. Those get more red than green, which reads as straw.
        const int g = rng.uniform(60, 200);
        const cv::Scalar c = rng.uniform(0, 8) == 0
                                 ? cv::Scalar(60, g, g + 20)
                                 : cv::Scalar(rng.uniform(10, 60), g, rng.uniform(20, 90));
        cv::line(t, a, b, c, rng.uniform(1, 3), cv::LINE_AA);
    }
    return detail::fromBgr(t);
}

RgbImage gravel(std::uint32_t seed) {
    cv::RNG rng(seed);
    cv::Mat t(TexturePixels, TexturePixels, CV_8UC3, cv::Scalar(60, 70, 80));
    // Stones: rounded blobs in greys and browns, each lit from one side.
    for (int i = 0; i < 60000; ++i) {
        const cv::Point p(rng.uniform(0, TexturePixels), rng.uniform(0, TexturePixels));
        const cv::Size r(rng.uniform(3, 14), rng.uniform(3, 12));
        const double angle = rng.uniform(0.0, 180.0);
        const int v = rng.uniform(50, 220), warm = rng.uniform(-20, 25);
        // A positive warm value takes from blue and adds to red: v = 100 and warm = 20 give (80,
        // 100, 120), a brown. A negative one turns the stone bluish.
        const cv::Scalar c(v - warm, v, v + warm);
        // The order makes the shading: a dark ellipse one pixel larger goes down first and stays
        // visible as a rim, the body covers its middle, and a lighter spot, a third of the size,
        // is set towards the upper left.
        cv::ellipse(t, p, r + cv::Size(1, 1), angle, 0, 360, c * 0.45, cv::FILLED, cv::LINE_AA);
        cv::ellipse(t, p, r, angle, 0, 360, c, cv::FILLED, cv::LINE_AA);
        cv::ellipse(t, p - cv::Point(r.width / 3, r.height / 3), r / 3, angle, 0, 360, c * 1.25,
                    cv::FILLED, cv::LINE_AA);
    }
    return detail::fromBgr(t);
}

RgbImage shelf(std::uint32_t seed) {
    cv::RNG rng(seed);
    cv::Mat t(TexturePixels, TexturePixels, CV_8UC3, cv::Scalar(40, 60, 90));
    // Rows of book spines and boxes on boards, labels and bands on each.
    for (int y = 0; y < TexturePixels; y += 230) {
        cv::rectangle(t, cv::Rect(0, y + 200, TexturePixels, 30), cv::Scalar(30, 50, 80),
                      cv::FILLED);
        for (int x = 0; x < TexturePixels;) {
            // Heights stay below 200, so a spine standing on its board does not reach the board
            // above. Widths of at least 18 keep the loop moving, and drawing w - 2 leaves a gap
            // between neighbours.
            const int w = rng.uniform(18, 110), h = rng.uniform(120, 198);
            const cv::Scalar c(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256));
            const cv::Rect spine(x, y + 200 - h, w - 2, h);
            cv::rectangle(t, spine, c, cv::FILLED);
            for (int b = 0; b < rng.uniform(0, 4); ++b)
                cv::rectangle(
                    t, cv::Rect(x, y + 200 - h + rng.uniform(5, h - 10), w - 2, rng.uniform(3, 12)),
                    cv::Scalar::all(255) - c, cv::FILLED);
            // The label takes the inverse of the spine's colour. Its size follows the width up to
            // a limit: a 30 px spine gives scale 0.5, and from 72 px on it stays at 1.2.
            cv::putText(t, std::to_string(rng.uniform(1, 999)), cv::Point(x + 3, y + 200 - h / 2),
                        cv::FONT_HERSHEY_SIMPLEX, std::min(1.2, w / 60.0), cv::Scalar::all(255) - c,
                        2, cv::LINE_AA);
            x += w;
        }
    }
    return detail::fromBgr(t);
}

// At 1800 mm across 2048 px, one texture pixel covers about 0.88 mm of the table.
PrintedPage ground(const std::string& name, const RgbImage& texture) {
    PrintedPage p;
    p.name = name;
    p.image = texture;
    p.width = 1800;
    p.margin = 0;
    return p;
}

// Glare blown out over the middle of a page (an ellipse inscribed in it, soft-edged): the
// features near its corners still vote for it and agree on where it is, but too little of the page
// is left to agree with the marker for verification to pass.
Spoil glareOver(std::string pageName) {
    // The name is captured by value because the returned function outlives this call. A frame
    // whose truth does not list the page is left as it was.
    return [pageName](cv::Mat& bgr, int, const std::vector<MarkerTruth>& truth,
                      const std::vector<MarkerTruth>&, cv::RNG&) {
        for (const auto& t : truth) {
            if (t.name != pageName) continue;
            std::vector<cv::Point2f> unit{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, quad;
            for (auto q : t.corners)
                quad.emplace_back(q.x, q.y);
            // Maps frame pixels back into the page's unit square. Corner i of the truth is paired
            // with corner i of unit, so both lists must go round in the same order.
            const cv::Matx33d toPage(cv::getPerspectiveTransform(quad, unit));
            cv::Mat f;
            // Working in float lets light add up beyond 255; the conversion back cuts it off at
            // white, which blows the glare out.
            bgr.convertTo(f, CV_32FC3);
            for (int y = 0; y < f.rows; ++y) {
                auto* p = f.ptr<cv::Vec3f>(y);
                for (int x = 0; x < f.cols; ++x) {
                    const cv::Vec3d u = toPage * cv::Vec3d(x, y, 1);
                    // Rescales the page to -1..1 on both axes with its centre at zero, so the
                    // glare is a circle here and an ellipse on the page.
                    const double du = 2 * u[0] / u[2] - 1, dv = 2 * u[1] / u[2] - 1;
                    // The glow is 400 at the centre, enough to whiten any pixel, and starts to
                    // fade at a squared radius of 0.7. At du = 0.9, dv = 0 it is (0.9 - 0.81) /
                    // 0.2 = 0.45 of that, or 180; past 0.9 it is zero, so the page's corners stay
                    // readable.
                    const float glow =
                        400.f * float(std::clamp((0.9 - du * du - dv * dv) / 0.2, 0.0, 1.0));
                    // Uneven light over the whole frame, not just the page: a value of 100 becomes
                    // 70 at the left edge and nearly 120 at the right.
                    p[x] = p[x] * (0.7f + 0.5f * float(x) / float(f.cols)) +
                           cv::Vec3f(glow, glow, glow);
                }
            }
            f.convertTo(bgr, CV_8UC3);
        }
    };
}

// Search frames alone on busy tables: 20 or 100 targets, none found (the one page of a target in
// view is under glare and fails verification), other printed matter all around, so every frame
// is searched whole (the worst case: nothing tracked). The baselines run on every eighth frame.
void busySearch() {
    std::printf("\n## Search frames on busy tables, one core\n\n");
    std::printf("Every frame searched whole (nothing tracked); ms median / p99 / max per search "
                "frame for the tracker, per frame for the baselines (every eighth frame). CPU: the "
                "calling thread's CPU time (the time it was not running left out: a shared machine "
                "preempts it); wall: as FrameResult::ms.\n\n");
    std::printf(
        "| table | targets | search frames | tracker ms, CPU | tracker ms, wall | reports | "
        "ORB-1000 ms, CPU | SIFT+FLANN ms, CPU |\n|---|---|---|---|---|---|---|---|\n");
    // The first table has no texture, and pagesOn() then adds no ground page.
    const std::vector<std::pair<std::string, RgbImage>> tables = {{"wood and clutter", {}},
                                                                  {"grass", grass(7)},
                                                                  {"gravel", gravel(8)},
                                                                  {"shelves", shelf(9)}};
    // Gathered while the first table is still being printed, since its rows would otherwise land
    // between those of the first.
    std::string finds; // rows of the second table
    for (int count : {20, 100}) {
        Targets targets;
        for (int i = 0; i < count; ++i)
            targets.emplace_back("s" + std::to_string(i), drawSampleMarker(700 + i));
        Tracker tracker(TrackerSettings{.threads = 1});
        for (const auto& [name, image] : targets)
            tracker.addTarget(name, image);
        // Preparation has to be over before frames are fed, or the search times would be taken on
        // an incomplete set of targets.
        tracker.waitUntilPrepared(300);
        // Under --tracker-only the baselines get no targets, so building them costs next to
        // nothing; run() does not call them then.
        Baseline orb(false, trackerOnly ? Targets{} : targets),
            sift(true, trackerOnly ? Targets{} : targets);
        // Plays one scene through the tracker and prints one row. glarePage names the one target
        // whose reports do not count as wrong; with an empty name, any report does.
        auto run = [&](const std::string& name, SyntheticPageSettings s, const Spoil& spoil,
                       const std::string& glarePage) {
            SyntheticPageFeed feed(s);
            tracker.setIntrinsics(feed.intrinsics());
            std::vector<double> ms, cpu, orbMs, siftMs;
            int poses = 0, wrong = 0;
            cv::RNG rng(s.seed);
            CameraFrame f;
            bool first = true;
            while (feed.read(f)) {
                if (spoil) {
                    cv::Mat bgr = detail::toBgr(*f.image);
                    spoil(bgr, f.number, feed.truth(f.number), {}, rng);
                    // The spoiled picture goes into a new image, so the one the feed handed out is
                    // not written to.
                    f.image = std::make_shared<RgbImage>(detail::fromBgr(bgr));
                }
                // Comes after the spoiling, so the saved picture is the one the tracker receives.
                if (!saveFramesTo.empty() && f.number == 30)
                    cv::imwrite(saveFramesTo + "/" + std::to_string(count) + " " + name + ".png",
                                detail::toBgr(*f.image));
                double c0 = cpuMs();
                const auto r = tracker.process(f);
                // The tracker's first frame builds the index.
                if (r.searched && !first) {
                    ms.push_back(r.ms);
                    cpu.push_back(cpuMs() - c0);
                }
                first = false;
                poses += int(r.poses.size());
                for (const auto& p : r.poses)
                    wrong += p.name != glarePage;
                // The baselines run on frames 1, 9, 17 and so on, 15 samples out of 120 frames,
                // because they would otherwise take up much of the run.
                if (trackerOnly || f.number % 8 != 1) continue;
                c0 = cpuMs();
                orb.frame(f);
                orbMs.push_back(cpuMs() - c0);
                c0 = cpuMs();
                sift.frame(f);
                siftMs.push_back(cpuMs() - c0);
            }
            std::printf("| %s | %d | %zu | %s | %s | %d (%d wrong) | %s | %s |\n", name.c_str(),
                        count, ms.size(), spreadCell(spreadOf(cpu)).c_str(),
                        spreadCell(spreadOf(ms)).c_str(), poses, wrong,
                        spreadCell(spreadOf(orbMs)).c_str(), spreadCell(spreadOf(siftMs)).c_str());
            check(wrong == 0, name + ": no wrong report");
            // The first frame is not timed, so 120 frames give at most 119 entries; 111 is the
            // least that passes.
            check(ms.size() > 110, name + ": every frame searched");
        };
        auto pagesOn = [](const RgbImage& texture) {
            std::vector<PrintedPage> pages;
            if (!texture.empty()) pages.push_back(ground("ground", texture));
            for (auto& p : clutter())
                pages.push_back(std::move(p));
            // This page must stay last, because the callers below overwrite pages.back() with a
            // target's page. Its seed, 990, lies outside the targets' 700 to 799, so it matches
            // none of them.
            pages.push_back(page("unknown", drawSampleMarker(990), {0, 0}, 4));
            return pages;
        };
        // The camera drifts slightly and comes 20 closer over the 120 frames. The glare scene
        // passes 320 instead of 620, which makes its page larger in the picture.
        auto sceneOf = [](std::vector<PrintedPage> pages, std::uint32_t seed, float height = 620) {
            SyntheticPageSettings s =
                scene(std::move(pages), {key(0, {-20, 0}, height), key(120, {20, 10}, height - 20)},
                      120, seed);
            s.width = 1280;
            s.height = 720;
            return s;
        };
        for (const auto& [name, texture] : tables)
            run(name, sceneOf(pagesOn(texture), 41), {}, "");
        // A page of a target in view under glare: it is voted for in every frame and fails.
        auto pages = pagesOn(gravel(8));
        pages.back() = page("s0", targets[0].second, {0, 0}, 4);
        run("gravel, glare over a target's page", sceneOf(pages, 43, 320), glareOver("s0"), "s0");
        // The same tables with a target's page among the others: found, and in which frame.
        for (const auto& [name, texture] : tables) {
            auto withPage = pagesOn(texture);
            withPage.back() = page("s0", targets[0].second, {0, 0}, 4);
            SyntheticPageFeed feed(sceneOf(withPage, 44));
            tracker.setIntrinsics(feed.intrinsics());
            int foundAt = -1, inView = 0, found = 0, wrong = 0;
            CameraFrame f;
            while (feed.read(f)) {
                // Counts a frame once, however many poses carry the page's name, so found cannot
                // exceed inView.
                bool seen = false;
                for (const auto& p : tracker.process(f).poses) {
                    if (p.name != "s0") {
                        ++wrong;
                        continue;
                    }
                    seen = true;
                    if (foundAt < 0) foundAt = f.number;
                }
                ++inView;
                found += seen;
            }
            char line[200];
            std::snprintf(line, sizeof line, "| %s | %d | %d | %d of %d | %d |\n", name.c_str(),
                          count, foundAt, found, inView, wrong);
            finds += line;
            check(foundAt >= 0 && wrong == 0, name + ": the page found, nothing wrong");
        }
    }
    std::printf("\nThe same tables with a target's page among the others (120 frames, every one "
                "with the page in view):\n\n| table | targets | found at frame | frames found | "
                "wrong reports |\n|---|---|---|---|---|\n%s",
                finds.c_str());
}

// Heap in use: resident memory would still hold what the preparing tracker freed.
long heapKb() {
    return long(mallinfo2().uordblks / 1024);
}

void thousand() {
    std::printf("\n## 1,000 targets from a prepared dataset\n\n");
    TempDir dir;
    {
        // The inner block destroys this tracker before the heap is first measured; kept alive, it
        // would be part of the starting figure.
        Tracker maker;
        // Target 0 gets marker(1), and the search below expects the name t0, so this pairing has
        // to hold. The other 999 are fillers with seeds of their own.
        for (int i = 0; i < 1000; ++i)
            maker.addTarget("t" + std::to_string(i),
                            i == 0 ? marker(1) : drawSampleMarker(2000 + i));
        const auto t0 = Clock::now();
        maker.waitUntilPrepared(600);
        std::printf("prepared from images in %.1f s\n", msSince(t0) / 1000);
        check(maker.saveDataset(dir / "set.dat", dir / "set.xml"), "dataset written");
    }
    std::printf("dataset file %.0f MB\n",
                double(std::filesystem::file_size(dir / "set.dat")) / (1 << 20));
    const long before = heapKb();
    Tracker tracker(TrackerSettings{.threads = 1});
    auto t0 = Clock::now();
    const auto ids = tracker.loadDataset(dir / "set.dat", dir / "set.xml");
    const double loadMs = msSince(t0);
    check(ids.size() == 1000, "1,000 targets loaded");
    SyntheticPageSettings s = corpusScene(31, drift(), 12);
    SyntheticPageFeed feed(s);
    tracker.setIntrinsics(feed.intrinsics());
    std::vector<double> searchMs;
    int foundAt = -1, wrong = 0;
    CameraFrame f;
    while (feed.read(f)) {
        const auto r = tracker.process(f);
        // Frames that merely track are left out, so there may be fewer than 12 values. The median
        // keeps the first one, which includes building the index, from dominating.
        if (r.searched) searchMs.push_back(r.ms);
        for (const auto& p : r.poses) {
            if (p.name != "t0")
                ++wrong;
            else if (foundAt < 0)
                foundAt = f.number;
        }
    }
    const long after = heapKb();
    std::printf("loaded in %.2f s; heap in use +%.0f MB (%.0f KB per target, the index and the "
                "first frames included)\n",
                loadMs / 1000, double(after - before) / 1024, double(after - before) / 1000);
    std::printf("search frames: median %.1f ms (%zu of 12 frames; the first builds the index); "
                "found at frame %d, wrong reports %d\n",
                median(searchMs), searchMs.size(), foundAt, wrong);
    check(foundAt >= 0, "the page found among 1,000");
}

} // namespace

int main(int argc, char** argv) {
    engine::Log::setEcho(false);
    // Line buffering makes each finished row appear at once even when the output goes to a file or
    // pipe, which matters in a run this long.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Keeps OpenCV's work on the calling thread, the one whose time cpuMs() reads; work on helper
    // threads would be missing from the baselines' figures.
    cv::setNumThreads(1);
    std::vector<std::string> parts;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--only=", 0) == 0)
            only = a.substr(7);
        else if (a.rfind("--dump=", 0) == 0)
            dumpDir = a.substr(7);
        else if (a.rfind("--frames=", 0) == 0)
            saveFramesTo = a.substr(9);
        else if (a == "--tracker-only")
            trackerOnly = true;
        else if (a.rfind("--", 0) != 0)
            parts.emplace_back(a);
    }
    // With no part named, all three run. A misspelt part still makes the list non-empty, so it
    // selects nothing by itself.
    auto want = [&](const char* part) {
        return parts.empty() || std::find(parts.begin(), parts.end(), part) != parts.end();
    };
    if (!dumpDir.empty()) {
        dump();
        return 0;
    }
    if (want("conditions")) conditions();
    if (want("busy")) busySearch();
    if (want("thousand")) thousand();
    if (failures > 0) std::printf("%d checks FAILED\n", failures);
    return failures > 0 ? 1 : 0;
}
