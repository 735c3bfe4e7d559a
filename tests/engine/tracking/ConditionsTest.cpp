// GCC 12 warns falsely about "literal" + std::string (its bug 105651).
#pragma GCC diagnostic ignored "-Wrestrict"

// The conditions corpus: sequences of the synthetic page made at test time (seeded, from our
// own marker art), each spoiled the way real cameras and rooms spoil them, with the ground truth
// of every frame. The aims are held as found shares and error bounds.
#include "Pages.h"

#include "engine/tracking/detail/Cv.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <functional>
#include <random>

using namespace tracking_test;

namespace {

// Spoils frame n in place; `truth` is that frame's ground truth, `previous` the frame before's.
using Spoil = std::function<void(cv::Mat& bgr, int n, const std::vector<MarkerTruth>& truth,
                                 const std::vector<MarkerTruth>& previous, cv::RNG& rng)>;

struct Outcome {
    int frames = 0; // frames with the page at least 60 % in view
    int found = 0;  // of those, frames with a pose of the page
    int wrong = 0;  // poses with a corner more than 20 px off, or of a target not in view
    int firstFound = -1;
    double medianError = 0, p90Error = 0;
    double maxVisibleError = 0; // the largest corner error over corners inside the frame
    double jitter = 0; // mean corner standard deviation over the run: jitter for a still camera
    double share() const { return frames ? double(found) / frames : 0; }
};

Outcome run(Tracker& tracker, const SyntheticPageSettings& s, const Spoil& spoil) {
    SyntheticPageFeed feed(s);
    tracker.setIntrinsics(feed.intrinsics());
    Outcome o;
    cv::RNG rng(s.seed * 7919u + 1);
    std::vector<double> err;
    std::vector<std::array<glm::vec2, 4>> corners;
    std::vector<MarkerTruth> previous;
    CameraFrame f;
    while (feed.read(f)) {
        const auto truth = feed.truth(f.number);
        if (spoil) {
            cv::Mat bgr = engine::tracking::detail::toBgr(*f.image);
            spoil(bgr, f.number, truth, previous.empty() ? truth : previous, rng);
            f.image = std::make_shared<RgbImage>(engine::tracking::detail::fromBgr(bgr));
        }
        previous = truth;
        const FrameResult r = tracker.process(f);
        const MarkerTruth& t = truth[0];
        const TargetPose* pose = nullptr;
        for (const auto& p : r.poses) {
            if (p.name != t.name || t.visible <= 0) {
                ++o.wrong;
                continue;
            }
            pose = &p;
        }
        if (t.visible >= 0.6f) {
            ++o.frames;
            if (pose) ++o.found;
        }
        if (!pose) continue;
        if (o.firstFound < 0) o.firstFound = f.number;
        double worst = 0;
        for (int c = 0; c < 4; ++c) {
            const double e = glm::distance(pose->corners[c], t.corners[c]);
            worst = std::max(worst, e);
            const glm::vec2 q = t.corners[c];
            if (q.x >= 0 && q.y >= 0 && q.x < s.width && q.y < s.height) {
                o.maxVisibleError = std::max(o.maxVisibleError, e);
                if (t.visible >= 0.999f) err.push_back(e);
            }
        }
        if (worst > 20) ++o.wrong;
        corners.push_back(pose->corners);
    }
    o.medianError = median(err);
    o.p90Error = percentile90(err);
    if (corners.size() > 2) {
        double sum = 0;
        for (int c = 0; c < 4; ++c) {
            glm::vec2 mean{0};
            for (const auto& k : corners)
                mean += k[c];
            mean /= float(corners.size());
            double v = 0;
            for (const auto& k : corners)
                v += glm::dot(k[c] - mean, k[c] - mean);
            sum += std::sqrt(v / corners.size());
        }
        o.jitter = sum / 4;
    }
    return o;
}

SyntheticPageSettings base(std::uint32_t seed, std::vector<CameraKey> path, int frames,
                           std::vector<PrintedPage> extra = {}) {
    std::vector<PrintedPage> pages{page("m1", marker(1), {0, 0}, 4)};
    for (auto& p : extra)
        pages.push_back(std::move(p));
    return scene(std::move(pages), std::move(path), frames, seed);
}

// A slow drift over the page: every frame should find it.
std::vector<CameraKey> drift() {
    return {key(0, {-10, 0}, 440), key(40, {15, 8}, 420)};
}

void addTargets(Tracker& tracker, const std::vector<std::pair<std::string, RgbImage>>& targets) {
    for (const auto& [name, image] : targets)
        tracker.addTarget(name, image);
    ASSERT_TRUE(tracker.waitUntilPrepared());
}

// A saturating glare spot that wanders over the page, on a lighting gradient.
void glare(cv::Mat& bgr, int n, const std::vector<MarkerTruth>&, const std::vector<MarkerTruth>&,
           cv::RNG&) {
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

Spoil jpeg(int quality) {
    return [quality](cv::Mat& bgr, int, const auto&, const auto&, cv::RNG&) {
        std::vector<unsigned char> bytes;
        cv::imencode(".jpg", bgr, bytes, {cv::IMWRITE_JPEG_QUALITY, quality});
        bgr = cv::imdecode(bytes, cv::IMREAD_COLOR);
    };
}

// Exposure x0.15: few photons per grey level, their shot noise, read noise, then x4 gain.
void lowLight(cv::Mat& bgr, int, const std::vector<MarkerTruth>&, const std::vector<MarkerTruth>&,
              cv::RNG& rng) {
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
void motionBlur(cv::Mat& bgr, int, const std::vector<MarkerTruth>& truth,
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
void hand(cv::Mat& bgr, int n, const std::vector<MarkerTruth>& truth,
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
std::vector<PrintedPage> clutter() {
    std::vector<PrintedPage> out;
    const glm::vec2 at[] = {{-190, 30}, {190, -20}, {0, 230}, {-200, -220}, {210, 210}};
    for (int i = 0; i < 5; ++i)
        out.push_back(page("clutter" + std::to_string(i),
                           i % 2 ? drawSamplePhoto(40 + i) : drawSampleMarker(900 + i), at[i],
                           float(i * 17 - 30)));
    return out;
}

// Pages of one product line: the same page with one band changed.
RgbImage variant(int k) {
    RgbImage out = marker(1);
    const RgbImage other = drawSampleMarker(600 + k);
    const int y0 = out.height * (k % 3) / 3, y1 = y0 + out.height / 3;
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < out.width * 3; ++x)
            out.pixels[std::size_t(y) * out.width * 3 + x] =
                other.pixels[std::size_t(y) * out.width * 3 + x];
    return out;
}

void print(const char* name, const Outcome& o) {
    std::printf("%-22s found %5.1f %% (%d/%d), first %3d, wrong %d, median %.3f px, p90 %.3f px, "
                "max visible %.2f px, jitter %.3f px\n",
                name, 100 * o.share(), o.found, o.frames, o.firstFound, o.wrong, o.medianError,
                o.p90Error, o.maxVisibleError, o.jitter);
}

} // namespace

TEST(Conditions, SharpPageIsTrackedWithinATenthOfAPixel) {
    Tracker tracker;
    addTargets(tracker, {{"m1", marker(1)}, {"m0", marker(0)}});
    // At 1280x720, as the page is tracked on a phone.
    auto s = base(11, drift(), 40);
    s.width = 1280;
    s.height = 720;
    const Outcome o = run(tracker, s, {});
    print("sharp", o);
    EXPECT_EQ(o.found, o.frames);
    EXPECT_EQ(o.wrong, 0);
    EXPECT_LE(o.medianError, 0.1);
    EXPECT_LE(o.p90Error, 0.3);
}

TEST(Conditions, GlareAndAGradientOverThePage) {
    Tracker tracker;
    addTargets(tracker, {{"m1", marker(1)}, {"m0", marker(0)}});
    const Outcome o = run(tracker, base(12, drift(), 40), glare);
    print("glare + gradient", o);
    EXPECT_GE(o.share(), 0.98);
    EXPECT_EQ(o.wrong, 0);
    EXPECT_LT(o.medianError, 0.5);
}

TEST(Conditions, JpegCompressedFrames) {
    Tracker tracker;
    addTargets(tracker, {{"m1", marker(1)}, {"m0", marker(0)}});
    for (int quality : {30, 60, 90}) {
        const Outcome o = run(tracker, base(13 + quality, drift(), 30), jpeg(quality));
        print(("jpeg " + std::to_string(quality)).c_str(), o);
        EXPECT_GE(o.share(), 0.97) << "quality " << quality;
        EXPECT_EQ(o.wrong, 0) << "quality " << quality;
        EXPECT_LT(o.medianError, quality < 50 ? 0.6 : 0.3) << "quality " << quality;
    }
}

TEST(Conditions, LowLightWithShotNoiseAndGain) {
    Tracker tracker;
    addTargets(tracker, {{"m1", marker(1)}, {"m0", marker(0)}});
    auto s = base(14, drift(), 40);
    s.noise = 0;
    const Outcome o = run(tracker, s, lowLight);
    print("low light", o);
    EXPECT_GE(o.share(), 0.75);
    EXPECT_EQ(o.wrong, 0);
}

TEST(Conditions, MotionBlurAlongTheTrueMotion) {
    Tracker tracker;
    addTargets(tracker, {{"m1", marker(1)}, {"m0", marker(0)}});
    // Back and forth over the page at 20-40 px per frame.
    const std::vector<CameraKey> pan = {key(0, {-60, 0}, 440), key(12, {60, 0}, 440),
                                        key(24, {-60, 0}, 440), key(36, {60, 0}, 440)};
    auto s = base(15, pan, 36);
    s.blur = 0.4f;
    const Outcome o = run(tracker, s, motionBlur);
    print("motion blur", o);
    EXPECT_GE(o.share(), 0.4);
    EXPECT_EQ(o.wrong, 0);
}

TEST(Conditions, AHandOverPartOfAStillPage) {
    Tracker tracker;
    addTargets(tracker, {{"m1", marker(1)}, {"m0", marker(0)}});
    const Outcome o = run(tracker, base(16, {key(0, {0, 0}, 440)}, 40), hand);
    print("hand", o);
    EXPECT_GE(o.share(), 0.95);
    EXPECT_EQ(o.wrong, 0);
    EXPECT_LE(o.jitter, 0.15);
}

TEST(Conditions, APageLeavingTheView) {
    Tracker tracker;
    addTargets(tracker, {{"m1", marker(1)}, {"m0", marker(0)}});
    const Outcome o =
        run(tracker,
            base(17, {key(0, {0, 0}, 440), key(10, {0, 0}, 440), key(40, {330, 0}, 440)}, 40), {});
    print("leaving view", o);
    EXPECT_EQ(o.found, o.frames);
    EXPECT_EQ(o.wrong, 0);
    EXPECT_LE(o.maxVisibleError, 3.0);
}

TEST(Conditions, BusyTableWithOtherPrintedMatter) {
    Tracker tracker;
    std::vector<std::pair<std::string, RgbImage>> targets{{"m1", marker(1)}};
    for (int i = 0; i < 19; ++i)
        targets.emplace_back("s" + std::to_string(i), drawSampleMarker(700 + i));
    addTargets(tracker, targets);
    const Outcome o =
        run(tracker, base(18, {key(0, {-20, 0}, 620), key(40, {20, 10}, 600)}, 40, clutter()), {});
    print("busy table", o);
    EXPECT_GE(o.share(), 0.97);
    EXPECT_EQ(o.wrong, 0);
}

TEST(Conditions, ManySimilarTargetsOnlyTheRightOneIsReported) {
    Tracker tracker;
    std::vector<std::pair<std::string, RgbImage>> targets{{"m1", marker(1)}};
    for (int k = 0; k < 9; ++k)
        targets.emplace_back("v" + std::to_string(k), variant(k));
    addTargets(tracker, targets);
    const Outcome o = run(tracker, base(19, drift(), 40), {});
    print("similar targets", o);
    EXPECT_GE(o.share(), 0.97);
    EXPECT_EQ(o.wrong, 0);
}
