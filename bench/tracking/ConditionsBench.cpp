// The tracker on the conditions corpus (tests/engine/tracking/Conditions.h) against two per-frame
// baselines run over the same frames: naive ORB-1000 (brute-force Hamming, ratio 0.8, RANSAC per
// target) and SIFT with FLANN (KD-trees, ratio 0.75, RANSAC per target), all on one core. Prints
// per sequence: found share, frames to find, drops, corner error, jitter (still camera), wrong
// reports and ms per frame, with the baselines' time as a ratio to the tracker's. Then search
// frames alone on a busy table, and 1,000 targets from a prepared dataset: load time, memory,
// search time.
//
// bench_tracking_conditions [conditions] [busy] [thousand] [--only=TEXT] [--tracker-only]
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
#include <vector>

using namespace tracking_test;

namespace {

using Clock = std::chrono::steady_clock;

int failures = 0;
void check(bool ok, const std::string& what) {
    if (ok) return;
    ++failures;
    std::printf("  CHECK FAILED: %s\n", what.c_str());
}

double msSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

cv::Mat grayOf(const RgbImage& image) {
    cv::Mat rgb(image.height, image.width, CV_8UC3, const_cast<std::uint8_t*>(image.pixels.data()));
    cv::Mat g;
    cv::cvtColor(rgb, g, cv::COLOR_RGB2GRAY);
    return g;
}

// Every target detected and matched in every frame; a homography with enough inliers is a report.
class Baseline {
public:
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

    std::vector<Report> frame(const CameraFrame& f) {
        std::vector<cv::KeyPoint> kps;
        cv::Mat desc;
        _detector->detectAndCompute(grayOf(*f.image), cv::noArray(), kps, desc);
        std::vector<Report> out;
        if (desc.rows < 2) return out;
        cv::Ptr<cv::DescriptorMatcher> matcher;
        if (_sift)
            matcher =
                cv::makePtr<cv::FlannBasedMatcher>(cv::makePtr<cv::flann::KDTreeIndexParams>(4),
                                                   cv::makePtr<cv::flann::SearchParams>(32));
        else
            matcher = cv::makePtr<cv::BFMatcher>(cv::NORM_HAMMING);
        matcher->add(std::vector<cv::Mat>{desc});
        matcher->train();
        const float ratio = _sift ? 0.75f : 0.8f;
        for (const auto& t : _targets) {
            if (t.desc.rows < 2) continue;
            std::vector<std::vector<cv::DMatch>> m;
            matcher->knnMatch(t.desc, m, 2);
            std::vector<cv::Point2f> a, b;
            for (const auto& mm : m)
                if (mm.size() == 2 && mm[0].distance < ratio * mm[1].distance) {
                    a.push_back(t.kps[mm[0].queryIdx].pt);
                    b.push_back(kps[mm[0].trainIdx].pt);
                }
            if (a.size() < 10) continue;
            std::vector<unsigned char> inl;
            cv::Mat H = cv::findHomography(a, b, cv::RANSAC, 4.0, inl, 2000);
            if (H.empty() || std::count(inl.begin(), inl.end(), 1) < 12) continue;
            const cv::Matx33d M(H);
            Report r{t.name, {}};
            const cv::Point2d c[4] = {
                {-0.5, -0.5}, {t.w - 0.5, -0.5}, {t.w - 0.5, t.h - 0.5}, {-0.5, t.h - 0.5}};
            for (int i = 0; i < 4; ++i) {
                const cv::Vec3d v = M * cv::Vec3d(c[i].x, c[i].y, 1);
                r.corners[i] = glm::vec2(float(v[0] / v[2]), float(v[1] / v[2]));
            }
            out.push_back(r);
        }
        return out;
    }

private:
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

std::string only, dumpDir;
bool trackerOnly = false;

// Every tenth frame of the chosen sequences, spoiled, as PNG: to look at what the tracker gets.
void dump() {
    for (const Sequence& q : corpus()) {
        if (!only.empty() && q.name.find(only) == std::string::npos) continue;
        std::string stem = q.name;
        for (char& c : stem)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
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
        const Outcome ours = scoreTracker(q, TrackerSettings{.threads = 1});
        check(ours.frames > 0, q.name + ": the page was in view");
        std::printf("| %s | tracker | %s | 1 |\n", q.name.c_str(), cell(ours, q.still).c_str());
        if (trackerOnly) {
            print(q.name, ours);
            continue;
        }
        Baseline orb(false, q.targets), sift(true, q.targets);
        const Outcome o = score(q, [&](const CameraFrame& f) { return orb.frame(f); });
        const Outcome s = score(q, [&](const CameraFrame& f) { return sift.frame(f); });
        // One decimal below 10x, so a baseline faster than the tracker does not read "0x".
        auto ratio = [&](double ms) {
            char text[32];
            const double r = ms / ours.ms;
            std::snprintf(text, sizeof text, r < 10 ? "%.1fx" : "%.0fx", r);
            return std::string(text);
        };
        std::printf("| | ORB-1000 | %s | %s |\n", cell(o, q.still).c_str(), ratio(o.ms).c_str());
        std::printf("| | SIFT+FLANN | %s | %s |\n", cell(s, q.still).c_str(), ratio(s.ms).c_str());
    }
}

// Heap in use: resident memory would still hold what the preparing tracker freed.
// Search frames alone on a busy table: 20 targets, none in view but other printed matter all
// around, so every frame is searched whole (the worst case: nothing tracked).
void busySearch() {
    std::printf("\n## Search frames on a busy table, 20 targets, none in view, one core\n\n");
    Tracker tracker(TrackerSettings{.threads = 1});
    for (int i = 0; i < 20; ++i)
        tracker.addTarget("s" + std::to_string(i), drawSampleMarker(700 + i));
    tracker.waitUntilPrepared(120);
    auto pages = clutter();
    pages.push_back(page("unknown", drawSampleMarker(990), {0, 0}, 4));
    SyntheticPageSettings s = scene(pages, {key(0, {-20, 0}, 620), key(60, {20, 10}, 600)}, 60, 41);
    s.width = 1280;
    s.height = 720;
    SyntheticPageFeed feed(s);
    tracker.setIntrinsics(feed.intrinsics());
    std::vector<double> ms;
    int poses = 0;
    CameraFrame f;
    while (feed.read(f)) {
        const auto r = tracker.process(f);
        if (r.searched && f.number > 0) ms.push_back(r.ms); // the first frame builds the index
        poses += int(r.poses.size());
    }
    std::sort(ms.begin(), ms.end());
    const double p99 = ms.empty() ? 0 : ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    std::printf("%zu search frames: median %.1f ms, p90 %.1f ms, p99 %.1f ms, max %.1f ms; poses "
                "reported %d\n",
                ms.size(), median(ms), percentile90(ms), p99, ms.empty() ? 0 : ms.back(), poses);
    check(ms.size() > 50, "every frame searched");
    check(poses == 0, "nothing found");
}

long heapKb() {
    return long(mallinfo2().uordblks / 1024);
}

void thousand() {
    std::printf("\n## 1,000 targets from a prepared dataset\n\n");
    TempDir dir;
    {
        Tracker maker;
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
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    cv::setNumThreads(1);
    std::vector<std::string> parts;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--only=", 0) == 0)
            only = a.substr(7);
        else if (a.rfind("--dump=", 0) == 0)
            dumpDir = a.substr(7);
        else if (a == "--tracker-only")
            trackerOnly = true;
        else if (a.rfind("--", 0) != 0)
            parts.emplace_back(a);
    }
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
