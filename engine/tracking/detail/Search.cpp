#include "engine/tracking/detail/Search.h"
#include "engine/tracking/detail/Illumination.h"
#include "engine/tracking/detail/Verify.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <set>

namespace engine::tracking::detail {

TargetSet makeTargetSet(std::vector<std::shared_ptr<const PreparedTarget>> ready) {
    std::vector<const cv::Mat*> descs;
    std::vector<int> ids;
    for (std::size_t i = 0; i < ready.size(); ++i)
        if (ready[i]) {
            descs.push_back(&ready[i]->descriptors);
            ids.push_back(int(i));
        }
    auto index = std::make_shared<HashIndex>();
    index->build(descs, ids);
    return {std::move(ready), std::move(index)};
}

namespace {

constexpr float ScaleFactor = 1.25f;
constexpr int Levels = 3;
// A low corner threshold: a frame blurred by a fast pan has few strong corners.
constexpr int LowestThreshold = 8;

// How many corners the detector keeps at each level (as it shares them out).
std::array<int, Levels> perLevel(int features) {
    std::array<int, Levels> out{};
    const float factor = 1 / ScaleFactor;
    float share = features * (1 - factor) / (1 - std::pow(factor, float(Levels)));
    int sum = 0;
    for (int l = 0; l < Levels - 1; ++l) {
        out[l] = cvRound(share);
        sum += out[l];
        share *= factor;
    }
    out[Levels - 1] = std::max(features - sum, 0);
    return out;
}

// The detector keeps each level's strongest corners; on grass or gravel the low threshold finds
// ten times as many as it keeps, and finding them is most of the search's time. A few bands of
// the image tell the score the kept ones will reach: a threshold below it finds the same corners
// (a corner's score and its neighbours' do not depend on the threshold) at a fraction of the cost.
int cornerThreshold(const cv::Mat& image, int features) {
    constexpr int Bands = 4, Rows = 24;
    if (image.rows < Bands * Rows * 2 || image.cols < 64) return LowestThreshold;
    thread_local std::vector<cv::KeyPoint> found;
    thread_local std::vector<float> scores;
    scores.clear();
    double probed = 0;
    for (int b = 0; b < Bands; ++b) {
        const int y = (image.rows - Rows) * (2 * b + 1) / (2 * Bands);
        found.clear();
        cv::FAST(image(cv::Rect(0, y, image.cols, Rows)), found, LowestThreshold, true);
        for (const auto& k : found)
            scores.push_back(k.response);
        probed += double(Rows - 6) * (image.cols - 6);
    }
    // The coarsest level keeps the most per pixel of its own; twice that, as the bands are a
    // sample.
    const double coarsest = perLevel(features)[Levels - 1] /
                            (double(image.total()) / std::pow(ScaleFactor, 2.0 * (Levels - 1)));
    const std::size_t need = std::size_t(2 * coarsest * probed);
    if (scores.size() <= need) return LowestThreshold;
    std::nth_element(scores.begin(), scores.begin() + std::ptrdiff_t(need), scores.end(),
                     std::greater<float>());
    return std::max(LowestThreshold, int(scores[need]));
}

// Fewer distinct points on either side than this say little about a page, and keep RANSAC drawing
// degenerate samples for every one of its iterations (tens of ms on a shelf's rows of print).
constexpr int DistinctPoints = 8;

// Candidates that pass RANSAC and fail alignment, at most, per search frame.
constexpr int MaxFailed = 2;

// Pixels of the frame a page's bounding box covers from which it is first aligned at half size.
constexpr double HalfSizeCheck = 160000;

double coverage(const std::array<cv::Point2d, 4>& quad, cv::Size frame) {
    double x0 = 1e18, y0 = 1e18, x1 = -1e18, y1 = -1e18;
    for (auto p : quad) {
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
    x0 = std::max(x0, 0.0), y0 = std::max(y0, 0.0);
    x1 = std::min(x1, double(frame.width)), y1 = std::min(y1, double(frame.height));
    return x1 > x0 && y1 > y0 ? (x1 - x0) * (y1 - y0) : 0;
}

// Most candidates that pass RANSAC on a busy table are chance ones, and aligning one costs as much
// as its page covers of the frame (the marker warped, the image gradients of the whole area) and
// as it has points. So a candidate is first aligned with a sample of its points, on a half-size
// copy of the frame when it covers much of it (`half`, made once per frame when first needed):
// only one that agrees there, or comes near, is aligned in full. In a noisy, dim or blocky
// (`poor`) frame a sample agrees too little even for the right page: there every candidate is.
std::optional<cv::Matx33d> verify(const PreparedTarget& target, const cv::Matx33d& H,
                                  const cv::Mat& gray, cv::Mat& half, bool poor) {
    if (poor) return refine(target, H, gray, true);
    // About 40 of the points in view: the 12 that refine asks to agree at least are then no more
    // than the share it asks of a page (a page coming into view has few points in view at all).
    constexpr int Fewest = 40, MostApart = 4;
    const cv::Rect2d inside(6, 6, gray.cols - 12, gray.rows - 12);
    const auto& points = target.trackPoints;
    const int inView = int(std::count_if(
        points.begin(), points.end(), [&](cv::Point2f p) { return inside.contains(apply(H, p)); }));
    const int step = std::clamp(inView / Fewest, 1, MostApart);
    const bool large = coverage(quadOf(H, target), gray.size()) >= HalfSizeCheck;
    if (step == 1 && !large) return refine(target, H, gray, true);
    if (large && half.empty()) cv::resize(gray, half, cv::Size(), 0.5, 0.5, cv::INTER_AREA);
    // Full-size px -> half-size px (pixel centres).
    const cv::Matx33d toHalf(0.5, 0, -0.25, 0, 0.5, -0.25, 0, 0, 1);
    PreparedTarget few;
    few.working = target.working;
    few.gray = target.image();
    for (std::size_t k = 0; k < points.size(); k += step)
        few.trackPoints.push_back(points[k]);
    double agreement = 0;
    const auto sampled =
        refine(few, large ? toHalf * H : H, large ? half : gray, true, nullptr, 2, &agreement);
    // Half the share a find needs: a page near that bar is not turned away on a sample.
    if (!sampled && agreement < 0.15) return std::nullopt;
    // The sample only decides; the full alignment starts from RANSAC's pose, as without the
    // sample (from the sample's, a smeared fast page ended a few px further off).
    return refine(target, H, gray, true);
}

} // namespace

void detectFeatures(const cv::Mat& image, cv::ORB& orb, int features,
                    std::vector<cv::KeyPoint>& kps, cv::Mat& desc, const cv::Mat& mask) {
    orb.setMaxFeatures(features);
    orb.setFastThreshold(cornerThreshold(image, features));
    orb.detectAndCompute(image, mask, kps, desc);
    if (orb.getFastThreshold() == LowestThreshold) return;
    // The sample promised more strong corners than a level has: detect it as before.
    std::array<int, Levels> count{};
    for (const auto& k : kps)
        if (k.octave >= 0 && k.octave < Levels) ++count[k.octave];
    const auto quota = perLevel(features);
    if (!std::equal(count.begin(), count.end(), quota.begin(), std::greater_equal<int>())) {
        orb.setFastThreshold(LowestThreshold);
        orb.detectAndCompute(image, mask, kps, desc);
    }
}

cv::Ptr<cv::ORB> makeSearchDetector(int features) {
    return cv::ORB::create(features, ScaleFactor, Levels, 19, 0, 2, cv::ORB::FAST_SCORE, 31,
                           LowestThreshold);
}

std::vector<cv::Point2f> frameQuad(const PreparedTarget& t, const cv::Matx33d& H) {
    std::vector<cv::Point2f> out;
    for (auto p : quadOf(H, t))
        out.emplace_back(float(p.x), float(p.y));
    return out;
}

cv::Rect searchStrip(cv::Size size, int tracked, int turn) {
    if (tracked == 0) return cv::Rect(cv::Point(0, 0), size);
    const int parts = tracked <= 2 ? 2 : 3;
    const int part = turn % parts;
    const int overlap = size.width / (parts == 2 ? 8 : 12);
    const int x0 = std::max(0, part * size.width / parts - overlap);
    const int x1 = std::min(size.width, (part + 1) * size.width / parts + overlap);
    return cv::Rect(x0, 0, x1 - x0, size.height);
}

namespace {

// The search of `area`, its features detected in `view` (the area itself, or a copy of it
// normalised for poor light). In a `poor` frame the shortcuts that save time on sharp busy tables
// (few distinct points skipped, alignment on a sample first) cost the right page: they are off.
std::vector<Find> findIn(const cv::Mat& gray, const cv::Rect& area, const cv::Mat& view, bool poor,
                         cv::ORB& orb, const SearchSettings& settings, const TargetSet& targets,
                         const std::vector<TrackedPage>& tracked) {
    const HashIndex& index = *targets.index;
    const auto& ready = targets.ready;
    const int features = settings.features;
    const int maxCandidates = settings.maxCandidates;
    std::vector<Find> out;
    if (index.size() == 0) return out;
    std::vector<cv::KeyPoint> kps;
    cv::Mat desc;
    // As many features for the area as the whole frame would have there.
    detectFeatures(view, orb,
                   std::max(200, int(features * double(area.area()) / gray.size().area())), kps,
                   desc, searchMask(gray(area)));
    if (kps.empty()) return out;
    // Features on the tracked pages can only match targets not looked for.
    std::vector<cv::KeyPoint> kept;
    cv::Mat keptDesc;
    for (std::size_t i = 0; i < kps.size(); ++i) {
        const cv::Point2f p = kps[i].pt + cv::Point2f(area.tl());
        if (std::any_of(tracked.begin(), tracked.end(), [&](const TrackedPage& t) {
                return cv::pointPolygonTest(t.quad, p, false) >= 0;
            }))
            continue;
        kept.push_back(kps[i]);
        kept.back().pt = p;
        keptDesc.push_back(desc.row(int(i)));
    }
    kps = std::move(kept);
    desc = keptDesc;
    if (kps.empty()) return out;
    std::vector<HashIndex::Hit> hits;
    index.query(desc, 50, 0.8f, hits);
    std::map<int, std::vector<int>> byTarget;
    for (int q = 0; q < int(hits.size()); ++q) {
        const int t = hits[q].target;
        if (t < 0 || t >= int(ready.size()) || !ready[t]) continue;
        if (std::any_of(tracked.begin(), tracked.end(),
                        [&](const TrackedPage& p) { return p.id == t; }))
            continue;
        byTarget[t].push_back(q);
    }
    // A page turns all its features by about the same angle (perspective bends that a little):
    // matches that disagree with most of a target's on the turn are chance ones, and a
    // candidate that has few left is not worth a RANSAC.
    for (auto& [t, qs] : byTarget) {
        if (qs.size() < 8) continue;
        constexpr int Bins = 12; // 30 degrees each; a match counts in its bin and both beside it
        auto binOf = [&](int q) {
            const float turn = kps[q].angle - ready[t]->keypoints[hits[q].index].angle;
            return int(std::floor((turn + 720.f) / 30.f)) % Bins;
        };
        int count[Bins] = {};
        for (int q : qs)
            ++count[binOf(q)];
        int best = 0, bestCount = -1;
        for (int b = 0; b < Bins; ++b) {
            const int c = count[(b + Bins - 1) % Bins] + count[b] + count[(b + 1) % Bins];
            if (c > bestCount) bestCount = c, best = b;
        }
        std::erase_if(qs, [&](int q) {
            const int d = (binOf(q) - best + Bins) % Bins;
            return d > 1 && d < Bins - 1;
        });
    }
    std::vector<std::pair<int, int>> ranked; // votes, target
    for (const auto& [t, qs] : byTarget)
        if (int(qs.size()) >= 8) ranked.emplace_back(int(qs.size()), t);
    std::sort(ranked.rbegin(), ranked.rend());
    if (int(ranked.size()) > maxCandidates) ranked.resize(maxCandidates);
    cv::Mat half;
    int failed = 0;
    for (const auto& [votes, t] : ranked) {
        // Past two failed alignments the frame has spent what a search may: the candidates left
        // have fewer votes still, and the next search frame looks again.
        if (failed == MaxFailed) break;
        const PreparedTarget& target = *ready[t];
        // Repeats (one corner seen at two levels of the frame, or one of the marker's matched at
        // two of its scales) still vote, but a set of few distinct points is not worth a RANSAC.
        std::vector<cv::Point2f> src, dst;
        std::set<std::pair<int, int>> inFrame, onMarker;
        for (int q : byTarget[t]) {
            const cv::Point2f a = target.keypoints[hits[q].index].pt, b = kps[q].pt;
            onMarker.emplace(cvRound(a.x), cvRound(a.y));
            inFrame.emplace(cvRound(b.x), cvRound(b.y));
            src.push_back(a);
            dst.push_back(b);
        }
        if (!poor && int(std::min(onMarker.size(), inFrame.size())) < DistinctPoints) continue;
        auto H = verifiedHomography(target, src, dst, gray.size());
        if (!H) continue;
        auto refined = verify(target, *H, gray, half, poor);
        if (!refined) ++failed;
        double agreement = 0;
        if (refined) refined = refine(target, *refined, gray, false, nullptr, 0, &agreement);
        if (refined) out.push_back({t, *refined, agreement});
    }
    std::sort(out.begin(), out.end(),
              [](const Find& a, const Find& b) { return a.agreement > b.agreement; });
    std::vector<Find> best;
    std::vector<std::vector<cv::Point2f>> taken;
    for (const auto& p : tracked)
        taken.push_back(p.quad);
    for (const auto& f : out) {
        const auto quad = frameQuad(*ready[f.id], f.H);
        if (std::any_of(taken.begin(), taken.end(), [&](const auto& q) {
                return overlap(quad, q) > 0.5 || overlap(q, quad) > 0.5;
            }))
            continue;
        taken.push_back(quad);
        best.push_back(f);
    }
    return best;
}

} // namespace

std::vector<Find> findTargets(const cv::Mat& gray, const cv::Rect& area, cv::ORB& orb,
                              const SearchSettings& settings, const TargetSet& targets,
                              const std::vector<TrackedPage>& tracked) {
    const cv::Mat view = searchView(gray(area));
    const bool poor = view.data != gray(area).data;
    auto found = findIn(gray, area, view, poor, orb, settings, targets, tracked);
    // Stretching a poor frame brings out a dim page's print, and sometimes the blocks of a
    // heavy JPEG instead: with nothing found, the frame as it came.
    if (found.empty() && poor)
        found = findIn(gray, area, gray(area), poor, orb, settings, targets, tracked);
    return found;
}

} // namespace engine::tracking::detail
