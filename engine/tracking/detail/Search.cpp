#include "engine/tracking/detail/Search.h"
#include "engine/tracking/detail/Illumination.h"
#include "engine/tracking/detail/Verify.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <map>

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

cv::Ptr<cv::ORB> makeSearchDetector(int features) {
    // A low corner threshold: a frame blurred by a fast pan has few strong corners.
    return cv::ORB::create(features, 1.25f, 3, 19, 0, 2, cv::ORB::FAST_SCORE, 31, 8);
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
// normalised for poor light).
std::vector<Find> findIn(const cv::Mat& gray, const cv::Rect& area, const cv::Mat& view,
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
    orb.setMaxFeatures(std::max(200, int(features * double(area.area()) / gray.size().area())));
    orb.detectAndCompute(view, searchMask(gray(area)), kps, desc);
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
    for (const auto& [votes, t] : ranked) {
        const PreparedTarget& target = *ready[t];
        std::vector<cv::Point2f> src, dst;
        for (int q : byTarget[t]) {
            src.push_back(target.keypoints[hits[q].index].pt);
            dst.push_back(kps[q].pt);
        }
        auto H = verifiedHomography(target, src, dst, gray.size());
        if (!H) continue;
        auto refined = refine(target, *H, gray, true);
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
    auto found = findIn(gray, area, view, orb, settings, targets, tracked);
    // Stretching a poor frame brings out a dim page's print, and sometimes the blocks of a
    // heavy JPEG instead: with nothing found, the frame as it came.
    if (found.empty() && view.data != gray(area).data)
        found = findIn(gray, area, gray(area), orb, settings, targets, tracked);
    return found;
}

} // namespace engine::tracking::detail
