#pragma once
// The conditions corpus: sequences of the synthetic page made at run time (seeded, from our own
// marker art), each spoiled the way real cameras and rooms spoil them, with the ground truth of
// every frame; and the score of what a tracker reported on them. Shared by the tracking tests and
// the tracking benchmark.
#include "Pages.h"

#include "engine/tracking/detail/Cv.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>

namespace tracking_test {

// Spoils frame n in place; `truth` is that frame's ground truth, `previous` the frame before's.
using Spoil = std::function<void(cv::Mat& bgr, int n, const std::vector<MarkerTruth>& truth,
                                 const std::vector<MarkerTruth>& previous, cv::RNG& rng)>;

using Targets = std::vector<std::pair<std::string, RgbImage>>;

// One sequence: the scene (its first page is the one scored), how it is spoiled, the target set.
struct Sequence {
    std::string name;
    SyntheticPageSettings settings;
    Spoil spoil;
    Targets targets;
    bool still = false; // a still camera: the corners' spread is jitter
};

// A tracker's report in one frame.
struct Report {
    std::string name;
    std::array<glm::vec2, 4> corners;
};

struct Outcome {
    int frames = 0;        // frames with the page at least 60 % in view
    int found = 0;         // of those, frames with a report of the page
    int drops = 0;         // of those, frames without a report after one with
    int wrong = 0;         // reports with a corner more than 20 px off, or of a target not in view
    int framesToFind = -1; // from the first frame the page is 60 % in view to its first report
    double medianError = 0, p90Error = 0; // corners of the page fully in view
    double maxVisibleError = 0;           // the largest error of a corner inside the frame
    double jitter = 0; // mean corner standard deviation over the run (still camera)
    double ms = 0;     // mean per frame
    double share() const { return frames ? double(found) / frames : 0; }

    // Scoring, frame by frame.
    void add(int n, const MarkerTruth& t, const std::vector<Report>& reports, int width, int height,
             double frameMs) {
        ms += frameMs;
        ++_count;
        const Report* pose = nullptr;
        for (const auto& r : reports) {
            if (r.name != t.name || t.visible <= 0) {
                ++wrong;
                continue;
            }
            double worst = 0;
            for (int c = 0; c < 4; ++c)
                worst = std::max(worst, double(glm::distance(r.corners[c], t.corners[c])));
            if (worst > 20) {
                ++wrong;
                continue;
            }
            pose = &r;
        }
        if (t.visible >= 0.6f) {
            if (_firstInView < 0) _firstInView = n;
            ++frames;
            if (pose) ++found;
            if (!pose && _had) ++drops;
            if (pose && framesToFind < 0) framesToFind = n - _firstInView;
        }
        _had = pose != nullptr;
        if (!pose) return;
        for (int c = 0; c < 4; ++c) {
            const double e = glm::distance(pose->corners[c], t.corners[c]);
            const glm::vec2 q = t.corners[c];
            if (q.x >= 0 && q.y >= 0 && q.x < width && q.y < height) {
                maxVisibleError = std::max(maxVisibleError, e);
                if (t.visible >= 0.999f) _err.push_back(e);
            }
        }
        _corners.push_back(pose->corners);
    }
    void finish() {
        medianError = median(_err);
        p90Error = percentile90(_err);
        if (_count) ms /= _count;
        if (_corners.size() > 2) {
            double sum = 0;
            for (int c = 0; c < 4; ++c) {
                glm::vec2 mean{0};
                for (const auto& k : _corners)
                    mean += k[c];
                mean /= float(_corners.size());
                double v = 0;
                for (const auto& k : _corners)
                    v += glm::dot(k[c] - mean, k[c] - mean);
                sum += std::sqrt(v / double(_corners.size()));
            }
            jitter = sum / 4;
        }
    }

private:
    int _count = 0, _firstInView = -1;
    bool _had = false;
    std::vector<double> _err;
    std::vector<std::array<glm::vec2, 4>> _corners;
};

// Every frame of the sequence, spoiled, with its truth; `each(frame, truth)` reports the page.
inline Outcome score(const Sequence& q,
                     const std::function<std::vector<Report>(const CameraFrame&)>& each) {
    SyntheticPageFeed feed(q.settings);
    Outcome o;
    cv::RNG rng(q.settings.seed * 7919u + 1);
    std::vector<MarkerTruth> previous;
    CameraFrame f;
    while (feed.read(f)) {
        const auto truth = feed.truth(f.number);
        if (q.spoil) {
            cv::Mat bgr = engine::tracking::detail::toBgr(*f.image);
            q.spoil(bgr, f.number, truth, previous.empty() ? truth : previous, rng);
            f.image = std::make_shared<RgbImage>(engine::tracking::detail::fromBgr(bgr));
        }
        previous = truth;
        const auto t0 = std::chrono::steady_clock::now();
        const auto reports = each(f);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count();
        o.add(f.number, truth[0], reports, q.settings.width, q.settings.height, ms);
    }
    o.finish();
    return o;
}

// The tracker's poses as reports, one frame at a time on the calling thread.
inline Outcome scoreTracker(const Sequence& q, const TrackerSettings& settings = {}) {
    Tracker tracker(settings);
    for (const auto& [name, image] : q.targets)
        tracker.addTarget(name, image);
    tracker.waitUntilPrepared(120);
    tracker.setIntrinsics(
        Intrinsics::fromFieldOfView(q.settings.width, q.settings.height, q.settings.verticalFov));
    return score(q, [&](const CameraFrame& f) {
        std::vector<Report> out;
        for (const auto& p : tracker.process(f).poses)
            out.push_back({p.name, p.corners});
        return out;
    });
}

inline void print(const std::string& name, const Outcome& o) {
    std::printf("%-24s found %5.1f %% (%d/%d), to find %2d, drops %d, wrong %d, median %.3f px, "
                "p90 %.3f px, max visible %.2f px, jitter %.3f px, %.1f ms\n",
                name.c_str(), 100 * o.share(), o.found, o.frames, o.framesToFind, o.drops, o.wrong,
                o.medianError, o.p90Error, o.maxVisibleError, o.jitter, o.ms);
}

// A saturating glare spot that wanders over the page, on a lighting gradient.
inline void glare(cv::Mat& bgr, int n, const std::vector<MarkerTruth>&,
                  const std::vector<MarkerTruth>&, cv::RNG&) {
    cv::Mat f;
    bgr.convertTo(f, CV_32FC3);
    const cv::Point2f spot(float(bgr.cols) * (0.3f + 0.01f * float(n)), float(bgr.rows) * 0.45f);
    for (int y = 0; y < f.rows; ++y) {
        auto* p = f.ptr<cv::Vec3f>(y);
        for (int x = 0; x < f.cols; ++x) {
            const float g = 0.55f + 0.8f * float(x) / float(f.cols);
            const float d2 = (x - spot.x) * (x - spot.x) + (y - spot.y) * (y - spot.y);
            const float glow = 320.f * std::exp(-d2 / (2 * 28.f * 28.f));
            p[x] = p[x] * g + cv::Vec3f(glow, glow, glow);
        }
    }
    f.convertTo(bgr, CV_8UC3);
}

inline Spoil jpeg(int quality) {
    return [quality](cv::Mat& bgr, int, const auto&, const auto&, cv::RNG&) {
        std::vector<unsigned char> bytes;
        cv::imencode(".jpg", bgr, bytes, {cv::IMWRITE_JPEG_QUALITY, quality});
        bgr = cv::imdecode(bytes, cv::IMREAD_COLOR);
    };
}

// Exposure x0.15: few photons per grey level, their shot noise, read noise, then x4 gain.
inline void lowLight(cv::Mat& bgr, int, const std::vector<MarkerTruth>&,
                     const std::vector<MarkerTruth>&, cv::RNG& rng) {
    cv::Mat f;
    bgr.convertTo(f, CV_32FC3, 0.15);
    const float photonsPerLevel = 6;
    for (int y = 0; y < f.rows; ++y) {
        auto* p = f.ptr<cv::Vec3f>(y);
        for (int x = 0; x < f.cols; ++x)
            for (int c = 0; c < 3; ++c) {
                const float e = p[x][c] * photonsPerLevel;
                const float shot = float(rng.gaussian(std::sqrt(std::max(e, 0.f))));
                p[x][c] = (e + shot) / photonsPerLevel + float(rng.gaussian(1.0));
            }
    }
    f.convertTo(bgr, CV_8UC3, 4.0);
}

// Blur along the page's true motion since the last frame, over 80 % of it.
inline void motionBlur(cv::Mat& bgr, int, const std::vector<MarkerTruth>& truth,
                       const std::vector<MarkerTruth>& previous, cv::RNG&) {
    glm::vec2 d{0};
    for (int c = 0; c < 4; ++c)
        d += truth[0].corners[c] - previous[0].corners[c];
    d *= 0.25f * 0.8f;
    const float len = glm::length(d);
    if (len < 1) return;
    const int size = int(std::ceil(len)) | 1;
    cv::Mat k = cv::Mat::zeros(size, size, CV_32F);
    const glm::vec2 u = d / len, c{float(size / 2), float(size / 2)};
    for (int i = 0; i <= 4 * size; ++i) {
        const glm::vec2 p = c + u * (len * (float(i) / (4 * size) - 0.5f));
        k.at<float>(std::clamp(int(std::lround(p.y)), 0, size - 1),
                    std::clamp(int(std::lround(p.x)), 0, size - 1)) += 1;
    }
    k /= cv::sum(k)[0];
    cv::filter2D(bgr, bgr, -1, k);
}

// A hand over the page's lower right part: a palm and four fingers, moving a little.
inline void hand(cv::Mat& bgr, int n, const std::vector<MarkerTruth>& truth,
                 const std::vector<MarkerTruth>&, cv::RNG&) {
    const auto& q = truth[0].corners;
    const glm::vec2 at = q[2] + (q[0] - q[2]) * 0.2f + glm::vec2(std::sin(n * 0.2f) * 3, 0);
    const cv::Scalar skin(120, 150, 205);
    const float w = glm::distance(q[0], q[1]);
    cv::ellipse(bgr, cv::Point(int(at.x + 0.25f * w), int(at.y + 0.2f * w)),
                cv::Size(int(0.3f * w), int(0.22f * w)), 20, 0, 360, skin, cv::FILLED, cv::LINE_AA);
    for (int i = 0; i < 4; ++i) {
        const cv::Point a(int(at.x + 0.1f * w * float(i)), int(at.y + 0.1f * w));
        const cv::Point b(a.x - int(0.18f * w), a.y - int(0.3f * w) + i * 4);
        cv::line(bgr, a, b, skin, std::max(3, int(0.07f * w)), cv::LINE_AA);
    }
}

// Other printed matter around the page: photos, unknown pages.
inline std::vector<PrintedPage> clutter() {
    std::vector<PrintedPage> out;
    const glm::vec2 at[] = {{-190, 30}, {190, -20}, {0, 230}, {-200, -220}, {210, 210}};
    for (int i = 0; i < 5; ++i)
        out.push_back(page("clutter" + std::to_string(i),
                           i % 2 ? drawSamplePhoto(40 + i) : drawSampleMarker(900 + i), at[i],
                           float(i * 17 - 30)));
    return out;
}

// Pages of one product line: the same page with one band changed.
inline RgbImage variant(int k) {
    RgbImage out = marker(1);
    const RgbImage other = drawSampleMarker(600 + k);
    const int y0 = out.height * (k % 3) / 3, y1 = y0 + out.height / 3;
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < out.width * 3; ++x)
            out.pixels[std::size_t(y) * out.width * 3 + x] =
                other.pixels[std::size_t(y) * out.width * 3 + x];
    return out;
}

inline SyntheticPageSettings corpusScene(std::uint32_t seed, std::vector<CameraKey> path,
                                         int frames, const RgbImage& image = marker(1),
                                         std::vector<PrintedPage> extra = {}) {
    std::vector<PrintedPage> pages{page("m1", image, {0, 0}, 4)};
    for (auto& p : extra)
        pages.push_back(std::move(p));
    SyntheticPageSettings s = scene(std::move(pages), std::move(path), frames, seed);
    s.width = 1280;
    s.height = 720;
    return s;
}

// A slow drift over the page: every frame should find it.
inline std::vector<CameraKey> drift() {
    return {key(0, {-10, 0}, 440), key(40, {15, 8}, 420)};
}

// Back and forth over 120 mm, `leg` frames each way: at 1280x720 and this height the page moves
// about 160 / leg px per frame on average, faster mid-leg.
inline std::vector<CameraKey> pan(int leg, int legs) {
    std::vector<CameraKey> out;
    for (int i = 0; i <= legs; ++i)
        out.push_back(key(i * leg, {i % 2 ? 60.f : -60.f, 0}, 440));
    return out;
}

inline RgbImage darker(RgbImage image, float f) {
    for (auto& v : image.pixels)
        v = std::uint8_t(float(v) * f);
    return image;
}

inline Targets twoTargets() {
    return {{"m1", marker(1)}, {"m0", marker(0)}};
}

// The corpus, 1280x720, seeded.
inline std::vector<Sequence> corpus() {
    std::vector<Sequence> out;
    out.push_back({"sharp", corpusScene(11, drift(), 40), {}, twoTargets()});
    out.push_back({"glare + gradient", corpusScene(12, drift(), 40), glare, twoTargets()});
    for (int q : {30, 60, 90})
        out.push_back(
            {"jpeg " + std::to_string(q), corpusScene(13 + q, drift(), 30), jpeg(q), twoTargets()});
    const RgbImage dark = darker(marker(1), 0.4f);
    out.push_back({"jpeg 30, dark page",
                   corpusScene(20, drift(), 30, dark),
                   jpeg(30),
                   {{"m1", dark}, {"m0", marker(0)}}});
    {
        Sequence low{"low light", corpusScene(14, drift(), 40), lowLight, twoTargets()};
        low.settings.noise = 0;
        out.push_back(low);
    }
    for (int speed : {20, 30, 40}) {
        const int leg = std::max(2, 160 / speed);
        Sequence blur{"motion blur " + std::to_string(speed) + " px",
                      corpusScene(15 + speed, pan(leg, 40 / leg), 40 / leg * leg), motionBlur,
                      twoTargets()};
        blur.settings.blur = 0.4f;
        out.push_back(blur);
    }
    Sequence hold{"hand over the page", corpusScene(16, {key(0, {0, 0}, 440)}, 40), hand,
                  twoTargets()};
    hold.still = true;
    out.push_back(hold);
    out.push_back(
        {"leaving the view",
         corpusScene(17, {key(0, {0, 0}, 440), key(10, {0, 0}, 440), key(40, {330, 0}, 440)}, 40),
         {},
         twoTargets()});
    Targets twenty{{"m1", marker(1)}};
    for (int i = 0; i < 19; ++i)
        twenty.emplace_back("s" + std::to_string(i), drawSampleMarker(700 + i));
    out.push_back(
        {"busy table, 20 targets",
         corpusScene(18, {key(0, {-20, 0}, 620), key(40, {20, 10}, 600)}, 40, marker(1), clutter()),
         {},
         twenty});
    Targets similar{{"m1", marker(1)}};
    for (int k = 0; k < 9; ++k)
        similar.emplace_back("v" + std::to_string(k), variant(k));
    out.push_back({"10 similar targets", corpusScene(19, drift(), 40), {}, similar});
    return out;
}

} // namespace tracking_test
