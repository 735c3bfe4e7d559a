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
#include <cstdlib>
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
        if (std::getenv("CONDITIONS_TRACE")) { // per frame, to see where a sequence fails
            double worst = -1;
            for (const auto& r : reports)
                for (int c = 0; c < 4; ++c)
                    worst =
                        std::max(worst, double(glm::distance(r.corners[c], truth[0].corners[c])));
            std::printf("  frame %d visible %.2f reports %zu worst %.2f\n", f.number,
                        truth[0].visible, reports.size(), worst);
        }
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

// Blur along the page's true motion since the last frame, over `share` of it.
inline void blurAlong(cv::Mat& bgr, const std::vector<MarkerTruth>& truth,
                      const std::vector<MarkerTruth>& previous, float share) {
    glm::vec2 d{0};
    for (int c = 0; c < 4; ++c)
        d += truth[0].corners[c] - previous[0].corners[c];
    d *= 0.25f * share;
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

// Over 80 % of the motion: a shutter open most of the frame.
inline void motionBlur(cv::Mat& bgr, int, const std::vector<MarkerTruth>& truth,
                       const std::vector<MarkerTruth>& previous, cv::RNG&) {
    blurAlong(bgr, truth, previous, 0.8f);
}

inline Spoil smear(float share) {
    return [share](cv::Mat& bgr, int, const auto& truth, const auto& previous, cv::RNG&) {
        blurAlong(bgr, truth, previous, share);
    };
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

// Camera noise, standard deviation in grey levels, on every channel.
inline void sensorNoise(cv::Mat& bgr, float sigma, cv::RNG& rng) {
    cv::Mat noisy;
    bgr.convertTo(noisy, CV_16SC3);
    cv::Mat noise(bgr.size(), CV_16SC3);
    rng.fill(noise, cv::RNG::NORMAL, 0, sigma);
    noisy += noise;
    noisy.convertTo(bgr, CV_8UC3);
}

// A harsh room: light falling off strongly across the frame (x0.3 to x1.25) and a lens that darkens
// the corners to half; a specular glare about a third of the page wide that clips to white over the
// marker's print, with bloom around it, wandering over the page, to and fro and down; camera noise
// after.
inline void glareOver(cv::Mat& bgr, int n, const std::vector<MarkerTruth>& truth, float size,
                      cv::RNG& rng) {
    const auto& q = truth[0].corners;
    const glm::vec2 centre = (q[0] + q[1] + q[2] + q[3]) * 0.25f;
    const float w = glm::distance(q[0], q[1]);
    // Across the page and back, drifting down over it.
    const float t = std::sin(float(n) * 0.09f);
    const glm::vec2 spot = centre + (q[1] - q[0]) * (0.45f * t) +
                           (q[3] - q[0]) * (0.03f - 0.15f * std::cos(float(n) * 0.05f));
    const float core = size * w, bloom = 0.5f * w;
    cv::Mat f;
    bgr.convertTo(f, CV_32FC3);
    const float cx = f.cols * 0.5f, cy = f.rows * 0.5f, r2max = cx * cx + cy * cy;
    for (int y = 0; y < f.rows; ++y) {
        auto* p = f.ptr<cv::Vec3f>(y);
        for (int x = 0; x < f.cols; ++x) {
            const float g = 0.3f + 0.95f * float(x) / float(f.cols);
            const float r2 = ((x - cx) * (x - cx) + (y - cy) * (y - cy)) / r2max;
            const float vignette = 1 - 0.5f * r2;
            const float d2 = (x - spot.x) * (x - spot.x) + (y - spot.y) * (y - spot.y);
            const float glow = 420.f * std::exp(-d2 / (2 * core * core)) +
                               70.f * std::exp(-d2 / (2 * bloom * bloom));
            // Warm light: the glare is a little yellow.
            p[x] = p[x] * (g * vignette) + cv::Vec3f(0.85f * glow, glow, glow);
        }
    }
    f.convertTo(bgr, CV_8UC3); // clips at 255
    sensorNoise(bgr, 2.5f, rng);
}

inline void glareClipped(cv::Mat& bgr, int n, const std::vector<MarkerTruth>& truth,
                         const std::vector<MarkerTruth>&, cv::RNG& rng) {
    glareOver(bgr, n, truth, 0.18f, rng);
}

// The same light, its glare clipping half the page when it crosses it.
inline void glareHalfThePage(cv::Mat& bgr, int n, const std::vector<MarkerTruth>& truth,
                             const std::vector<MarkerTruth>&, cv::RNG& rng) {
    glareOver(bgr, n, truth, 0.26f, rng);
}

// JPEG as phones write it (4:2:0 chroma, the encoder's default for colour) of a dim, low-contrast
// frame: the scene at x0.5 with stray light lifting the blacks, camera noise before compression.
inline Spoil dimJpeg(int quality) {
    return [quality](cv::Mat& bgr, int, const auto&, const auto&, cv::RNG& rng) {
        bgr.convertTo(bgr, CV_8UC3, 0.5, 20);
        sensorNoise(bgr, 3.5f, rng);
        std::vector<unsigned char> bytes;
        cv::imencode(".jpg", bgr, bytes, {cv::IMWRITE_JPEG_QUALITY, quality});
        bgr = cv::imdecode(bytes, cv::IMREAD_COLOR);
    };
}

// A small sensor in a dim room: `exposure` of the light, photon shot noise at `photons` per grey
// level of the unamplified signal, read noise, `gain`, 8-bit quantisation, then optionally the
// phone's JPEG.
inline Spoil sensor(float exposure, float gain, float photons, float readNoise, int quality = 0) {
    return [=](cv::Mat& bgr, int, const auto&, const auto&, cv::RNG& rng) {
        cv::Mat f;
        bgr.convertTo(f, CV_32FC3, exposure * photons);
        for (int y = 0; y < f.rows; ++y) {
            auto* p = f.ptr<cv::Vec3f>(y);
            for (int x = 0; x < f.cols; ++x)
                for (int c = 0; c < 3; ++c) {
                    const float e = std::max(p[x][c], 0.f);
                    p[x][c] = (e + float(rng.gaussian(std::sqrt(e)))) / photons +
                              float(rng.gaussian(readNoise));
                }
        }
        f.convertTo(bgr, CV_8UC3, gain);
        if (quality > 0) {
            std::vector<unsigned char> bytes;
            cv::imencode(".jpg", bgr, bytes, {cv::IMWRITE_JPEG_QUALITY, quality});
            bgr = cv::imdecode(bytes, cv::IMREAD_COLOR);
        }
    };
}

// A hand over a still page: skin with shading, a soft edge, a faint shadow beside it; it comes in
// from the lower right, covers up to about 40 % of the page and sweeps to and fro.
inline void movingHand(cv::Mat& bgr, int n, const std::vector<MarkerTruth>& truth,
                       const std::vector<MarkerTruth>&, cv::RNG& rng) {
    const auto& q = truth[0].corners;
    const float w = glm::distance(q[0], q[1]);
    const float reach = 0.5f - 0.5f * std::cos(float(n) * 0.16f); // 0..1, to and fro
    const glm::vec2 at = q[2] + (q[0] - q[2]) * (0.05f + 0.4f * reach) +
                         glm::vec2(std::sin(float(n) * 0.37f) * 0.04f * w, 0);
    cv::Mat alpha = cv::Mat::zeros(bgr.size(), CV_32F);
    auto draw = [&](cv::Mat& into, glm::vec2 o) {
        cv::ellipse(into, cv::Point(int(o.x + 0.3f * w), int(o.y + 0.25f * w)),
                    cv::Size(int(0.32f * w), int(0.24f * w)), 25, 0, 360, cv::Scalar(1), cv::FILLED,
                    cv::LINE_AA);
        for (int i = 0; i < 4; ++i) {
            const cv::Point a(int(o.x + 0.11f * w * float(i)), int(o.y + 0.12f * w));
            const cv::Point b(a.x - int(0.2f * w), a.y - int((0.34f - 0.03f * float(i)) * w));
            cv::line(into, a, b, cv::Scalar(1), std::max(3, int(0.08f * w)), cv::LINE_AA);
        }
    };
    draw(alpha, at);
    cv::Mat shadow = cv::Mat::zeros(bgr.size(), CV_32F);
    draw(shadow, at + glm::vec2(0.06f * w, 0.08f * w));
    cv::GaussianBlur(alpha, alpha, cv::Size(), 2.5);
    cv::GaussianBlur(shadow, shadow, cv::Size(), 9);
    cv::Mat f;
    bgr.convertTo(f, CV_32FC3);
    for (int y = 0; y < f.rows; ++y) {
        auto* p = f.ptr<cv::Vec3f>(y);
        const float* a = alpha.ptr<float>(y);
        const float* s = shadow.ptr<float>(y);
        for (int x = 0; x < f.cols; ++x) {
            const float shade = 0.75f + 0.35f * float(y - at.y) / w; // lit from below
            const cv::Vec3f skin = cv::Vec3f(118, 148, 206) * std::clamp(shade, 0.55f, 1.1f);
            p[x] = p[x] * (1 - 0.45f * s[x] * (1 - a[x])) * (1 - a[x]) + skin * a[x];
        }
    }
    f.convertTo(bgr, CV_8UC3);
    sensorNoise(bgr, 2.0f, rng);
}

// Noise on top of another spoil.
inline Spoil withNoise(Spoil first, float sigma) {
    return [first, sigma](cv::Mat& bgr, int n, const std::vector<MarkerTruth>& truth,
                          const std::vector<MarkerTruth>& previous, cv::RNG& rng) {
        if (first) first(bgr, n, truth, previous, rng);
        sensorNoise(bgr, sigma, rng);
    };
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

// The same drift from further away: the page about 150 px wide, its print finer.
inline std::vector<CameraKey> farDrift() {
    return {key(0, {-10, 0}, 600), key(40, {15, 8}, 580)};
}

// A hand-held camera over the page: a slow drift with a shake of a few px every other frame.
inline std::vector<CameraKey> shake(int frames) {
    std::vector<CameraKey> out;
    cv::RNG rng(5);
    for (int i = 0; i <= frames; i += 2)
        out.push_back(key(i,
                          {-10 + 25.f * float(i) / float(frames) + float(rng.uniform(-4.0, 4.0)),
                           float(rng.uniform(-4.0, 4.0))},
                          600));
    return out;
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

// A print with little contrast (a pale photograph's tones): grey levels squeezed around the middle.
inline RgbImage faded(RgbImage image, float contrast) {
    for (auto& v : image.pixels)
        v = std::uint8_t(128 + (float(v) - 128) * contrast);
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

    // As hard as real photographs (the sequences above turned out easier): a pale print
    // is what real pictures' tones are, next to our crisp marker art.
    const RgbImage pale = faded(marker(1), 0.4f);
    out.push_back({"pale print, sharp",
                   corpusScene(50, farDrift(), 40, pale),
                   {},
                   {{"m1", pale}, {"m0", marker(0)}}});
    out.push_back({"glare clipped, gradient, vignetting", corpusScene(51, drift(), 70),
                   glareClipped, twoTargets()});
    out.push_back({"glare clipping half the page", corpusScene(53, drift(), 70), glareHalfThePage,
                   twoTargets()});
    const RgbImage dim = darker(faded(marker(1), 0.6f), 0.55f);
    for (int q : {30, 20}) {
        Sequence s{"jpeg " + std::to_string(q) + " 4:2:0, dim low-contrast page",
                   corpusScene(52 + q, farDrift(), 40, dim),
                   dimJpeg(q),
                   {{"m1", dim}, {"m0", marker(0)}}};
        s.settings.noise = 0; // the spoil adds it before compression
        out.push_back(s);
    }
    struct Dark {
        const char* name;
        float exposure, gain;
        int quality;
    };
    for (const Dark& d : {Dark{"low light sensor x0.15, x4 gain", 0.15f, 4.f, 0},
                          Dark{"low light sensor x0.15, x4 gain, jpeg 70", 0.15f, 4.f, 70},
                          Dark{"low light sensor x0.08, x7 gain", 0.08f, 7.f, 0}}) {
        Sequence s{d.name,
                   corpusScene(60 + int(d.gain) + d.quality, farDrift(), 60, pale),
                   sensor(d.exposure, d.gain, 1.5f, 2.0f, d.quality),
                   {{"m1", pale}, {"m0", marker(0)}}};
        s.settings.noise = 0; // the sensor model is the noise
        out.push_back(s);
    }
    {
        // Held in the hand in a dim room: the long exposure smears every shake.
        const Spoil dark = sensor(0.1f, 6.f, 1.5f, 2.0f, 70);
        Sequence s{"low light x0.1, x6 gain, hand-held, jpeg 70", corpusScene(66, shake(60), 60),
                   [dark](cv::Mat& bgr, int n, const std::vector<MarkerTruth>& truth,
                          const std::vector<MarkerTruth>& previous, cv::RNG& rng) {
                       motionBlur(bgr, n, truth, previous, rng);
                       dark(bgr, n, truth, previous, rng);
                   },
                   twoTargets()};
        s.settings.noise = 0;
        out.push_back(s);
    }
    Sequence sweep{"hand sweeping over a still page", corpusScene(71, {key(0, {0, 0}, 440)}, 60),
                   movingHand, twoTargets()};
    sweep.still = true;
    out.push_back(sweep);
    out.push_back(
        {"sliding out of the view, blurred",
         corpusScene(72, {key(0, {0, 0}, 440), key(8, {0, 0}, 440), key(56, {330, 200}, 440, 12)},
                     56),
         withNoise(smear(0.3f), 2.0f), twoTargets()});
    return out;
}

} // namespace tracking_test
