#include "engine/tracking/detail/FrameTracking.h"
#include "engine/tracking/detail/Cv.h"
#include "engine/tracking/detail/Flow.h"
#include "engine/tracking/detail/Reacquire.h"
#include "engine/tracking/detail/Verify.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>

namespace engine::tracking::detail {

namespace {
// The share of the frame interval the shutter is open, for the smear of a fast move.
constexpr double ExposureShare = 0.6;
// A move of more than this (px per frame) smears the page beyond re-alignment; the flow alone
// carries it for at most MaxUnaligned frames in a row.
constexpr double FastMove = 12;
constexpr int MaxUnaligned = 4;
// A page moving more than this (px per frame) smears enough that a sudden turn loses the flow:
// its flow starts where its motion takes it, and a sharp re-alignment with few points agreeing is
// not trusted. A page lost (fast or not) is looked for again for at most MaxMissed frames.
constexpr double Moving = 6;
constexpr int MaxMissed = 6;
// The share of a fast page's points that re-align against the sharp marker for the page to count
// as sharp (smeared pages on the corpus: 0.30-0.48, sharp ones 0.86-0.96).
constexpr double SharpAgreement = 0.6;
// The smeared marker's correlation with the frame over the page that re-finds it.
constexpr double ReacquireCorrelation = 0.9;

cv::Matx33d translation(cv::Point2d d) {
    return {1, 0, d.x, 0, 1, d.y, 0, 0, 1};
}
// Moving fast when last seen.
bool fast(const auto& tr) {
    return tr.hasCentre && std::max(cv::norm(tr.velocity), cv::norm(tr.lastVelocity)) > Moving;
}

// The last speed and half the last change of it for the next frame, constant speed after it:
// full constant acceleration overshoots when a quick move levels off.
cv::Point2d expectedMove(const auto& tr) {
    return tr.velocity * (tr.missed + 1) + 0.5 * (tr.velocity - tr.lastVelocity);
}
} // namespace

FrameTracking::FrameTracking(const TrackerSettings& settings)
    : _settings(settings), _search{settings.frameFeatures, settings.maxCandidates},
      _orb(makeSearchDetector(settings.frameFeatures)) {}

void FrameTracking::setTargets(TargetSet targets) {
    _targets = std::move(targets);
    const auto& ready = _targets.ready;
    for (auto it = _tracks.begin(); it != _tracks.end();)
        it = it->first < int(ready.size()) && ready[it->first] ? std::next(it) : _tracks.erase(it);
}

void FrameTracking::setIntrinsics(const Intrinsics& k) {
    _k = k;
    _kSet = k.valid();
}

FrameResult FrameTracking::step(const CameraFrame& frame, SearchHandOff* handOff) {
    const auto t0 = std::chrono::steady_clock::now();
    FrameResult result;
    result.frame = frame.number;
    if (frame.empty()) return result;
    const auto& ready = _targets.ready;
    if (!_kSet) _k = Intrinsics::fromFieldOfView(frame.width(), frame.height());
    cv::Mat gray = toGray(*frame.image);
    // Very large frames are worked on at a reduced copy: a page filling an 8K frame is far
    // larger than the biggest scale of its features, and the copy costs a fraction of the work.
    _reduction = 1;
    if (std::max(gray.cols, gray.rows) > MaxFrameSide) {
        _reduction = double(MaxFrameSide) / std::max(gray.cols, gray.rows);
        cv::resize(gray, gray, cv::Size(), _reduction, _reduction, cv::INTER_AREA);
    }
    std::vector<cv::Mat> pyramid = flowPyramid(gray);
    const bool continuous = _prevSize == gray.size() && !_prevPyramid.empty();

    for (auto& [id, tr] : _tracks) {
        tr.tracked = false;
        tr.reacquireTried = false;
        if (!continuous || !ready[id]) continue;
        // A fast page missed in the last frame has no place there for the flow to start from.
        if (tr.missed > 0 && fast(tr)) {
            findAgain(tr, gray, pyramid);
            continue;
        }
        // A fast page's next place from its last two moves: at a sudden turn the motion so far
        // continued would start the flow far off.
        const cv::Matx33d guess =
            fast(tr) ? translation(expectedMove(tr)) * tr.H : tr.motion * tr.H;
        auto H = trackFrameToFrame(*ready[id], tr.H, guess, _prevPyramid, pyramid);
        auto refined =
            H ? refine(*ready[id], *H, gray, false, nullptr, 0, &tr.agreement) : std::nullopt;
        // A fast page is found again where the smeared marker fits the frame best, unless the
        // sharp marker re-aligned with most of its points: a smeared page re-aligns with a third
        // of them, and up to 18 px off along the smear.
        if (fast(tr) && (!refined || tr.agreement < SharpAgreement) && findAgain(tr, gray, pyramid))
            continue;
        if (!refined && fast(tr)) continue;
        if (!refined) {
            // A fast move: the flow from further up the pyramid, then the marker smeared along
            // the move as the frame is. A page too smeared to align at all is carried by a flow
            // that agrees well, for a few frames at most: it cannot run away on its own.
            double carried = 0;
            H = trackFrameToFrame(*ready[id], tr.H, guess, _prevPyramid, pyramid, 3, &carried);
            if (!H) continue;
            const double w = ready[id]->working.width / 2.0, h = ready[id]->working.height / 2.0;
            const cv::Point2d move = apply(*H, {w, h}) - apply(tr.H, {w, h});
            refined =
                refine(*ready[id], *H, gray, true, nullptr, 1, &tr.agreement, move * ExposureShare);
            if (refined) {
                tr.unaligned = 0;
            } else if (findAgain(tr, gray, pyramid)) {
                // found again where the smeared marker fits the frame best
                continue;
            } else if (const cv::Point2d predicted = apply(tr.motion * tr.H, {w, h});
                       cv::norm(move) > FastMove && carried >= 0.8 && tr.unaligned < MaxUnaligned &&
                       // and the move goes on as before (a reversal is no place to guess)
                       cv::norm(apply(*H, {w, h}) - predicted) < 0.25 * cv::norm(move)) {
                refined = H;
                ++tr.unaligned;
            } else {
                continue;
            }
        } else {
            tr.unaligned = 0;
        }
        tr.motion = *refined * tr.H.inv();
        tr.H = *refined;
        tr.tracked = true;
    }
    // A page the flow lost (a sudden turn, a smear too long to align, a sudden start): looked
    // for again where its motion takes it.
    if (continuous)
        for (auto& [id, tr] : _tracks)
            if (!tr.tracked && ready[id]) findAgain(tr, gray, pyramid);

    if (handOff)
        if (auto finds = handOff->take()) adoptEarlier(std::move(*finds), gray, pyramid);

    keepOnePerPlace();

    bool anyUntracked = false;
    int tracked = 0;
    for (std::size_t i = 0; i < ready.size(); ++i) {
        if (!ready[i]) continue;
        auto it = _tracks.find(int(i));
        if (it == _tracks.end() || !it->second.tracked)
            anyUntracked = true;
        else
            ++tracked;
    }
    const bool anyTracked = tracked > 0;
    if (anyUntracked && (!anyTracked || frame.number - _lastSearch >= _settings.detectInterval ||
                         frame.number < _lastSearch)) {
        if (!handOff) {
            _lastSearch = frame.number;
            result.searched = true;
            const cv::Rect area = searchStrip(gray.size(), tracked, _searchTurn);
            ++_searchTurn;
            for (const auto& f : findTargets(gray, area, *_orb, _search, _targets, trackedPages()))
                adopt(f.id, f.H, f.agreement);
        } else if (handOff->offer(SearchRequest{gray, cv::Rect(cv::Point(0, 0), gray.size()),
                                                _targets, trackedPages()})) {
            // The search thread has time of its own: it looks at the whole frame.
            _lastSearch = frame.number;
            result.searched = true;
        }
    }

    if (!handOff) keepOnePerPlace();
    for (auto it = _tracks.begin(); it != _tracks.end();) {
        Track& tr = it->second;
        if (tr.tracked) {
            tr.lastSeen = frame.time;
            const cv::Size w = ready[tr.id]->working;
            const cv::Point2d centre = apply(tr.H, {w.width / 2.0, w.height / 2.0});
            tr.lastVelocity = tr.velocity;
            tr.velocity = tr.hasCentre ? (centre - tr.centre) / (tr.missed + 1) : cv::Point2d();
            if (!tr.hasCentre) tr.lastVelocity = {};
            tr.centre = centre;
            tr.hasCentre = true;
            tr.missed = 0;
            if (!tr.found) {
                tr.found = true;
                result.events.push_back(
                    {TrackingEvent::Kind::Found, tr.id, ready[tr.id]->name, frame.number});
            }
            result.poses.push_back(poseOf(tr, frame.time));
            ++it;
        } else if (++tr.missed,
                   frame.time - tr.lastSeen > _settings.lossTimeout || frame.time < tr.lastSeen) {
            if (tr.found)
                result.events.push_back(
                    {TrackingEvent::Kind::Lost, tr.id, ready[tr.id]->name, frame.number});
            it = _tracks.erase(it);
        } else {
            ++it;
        }
    }
    _prevPyramid = std::move(pyramid);
    _prevSize = gray.size();
    result.ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    return result;
}

std::vector<TrackingEvent> FrameTracking::loseAll(int frame) {
    std::vector<TrackingEvent> events;
    for (auto& [id, tr] : _tracks)
        if (tr.found)
            events.push_back({TrackingEvent::Kind::Lost, id, _targets.ready[id]->name, frame});
    _tracks.clear();
    _prevPyramid.clear();
    return events;
}

std::vector<TrackedPage> FrameTracking::trackedPages() const {
    std::vector<TrackedPage> out;
    for (const auto& [id, tr] : _tracks) {
        if (!tr.tracked) continue;
        const cv::Size size = _targets.ready[id]->working;
        const double w = size.width, h = size.height;
        TrackedPage p{id, {}};
        for (cv::Point2d c :
             {cv::Point2d(0, 0), cv::Point2d(w, 0), cv::Point2d(w, h), cv::Point2d(0, h)})
            p.quad.push_back(cv::Point2f(apply(tr.H, c)));
        out.push_back(std::move(p));
    }
    return out;
}

void FrameTracking::adopt(int id, const cv::Matx33d& H, double agreement) {
    Track& tr = _tracks[id];
    if (tr.id < 0) {
        tr.id = id;
        tr.filter.reset();
    }
    tr.motion = cv::Matx33d::eye();
    tr.H = H;
    tr.agreement = agreement;
    tr.tracked = true;
}

// Two pages tracked in one place are one page seen as two look-alike targets: the one agreeing
// less is let go.
void FrameTracking::keepOnePerPlace() {
    for (auto& [a, ta] : _tracks)
        for (auto& [b, tb] : _tracks) {
            if (a >= b || !ta.tracked || !tb.tracked) continue;
            const auto qa = frameQuad(*_targets.ready[a], ta.H);
            const auto qb = frameQuad(*_targets.ready[b], tb.H);
            if (overlap(qa, qb) <= 0.5 && overlap(qb, qa) <= 0.5) continue;
            (ta.agreement < tb.agreement ? ta : tb).tracked = false;
        }
}

// What the search found in an earlier frame, carried to this one by optical flow and re-aligned
// here.
void FrameTracking::adoptEarlier(SearchFinds finds, const cv::Mat& gray,
                                 const std::vector<cv::Mat>& pyramid) {
    if (finds.gray.size() != gray.size()) return;
    const auto& ready = _targets.ready;
    const std::vector<cv::Mat> old = flowPyramid(finds.gray);
    for (const auto& [id, H, searched] : finds.found) {
        if (id >= int(ready.size()) || !ready[id]) continue;
        auto it = _tracks.find(id);
        if (it != _tracks.end() && it->second.tracked) continue;
        auto moved = trackFrameToFrame(*ready[id], H, H, old, pyramid);
        if (!moved) continue;
        auto refined = refine(*ready[id], *moved, gray, true);
        double agreement = 0;
        if (refined) refined = refine(*ready[id], *refined, gray, false, nullptr, 0, &agreement);
        if (refined) adopt(id, *refined, agreement);
    }
}

// The smeared-marker re-find (detail/Reacquire) for a page found before and missed for at most
// MaxMissed frames, once per frame.
bool FrameTracking::findAgain(Track& tr, const cv::Mat& gray, const std::vector<cv::Mat>& pyramid) {
    if (!tr.found || !tr.hasCentre || tr.missed >= MaxMissed || tr.reacquireTried) return false;
    tr.reacquireTried = true;
    const PreparedTarget& target = *_targets.ready[tr.id];
    const int frames = tr.missed + 1;
    const cv::Point2d expected = expectedMove(tr);
    // Only a page that stays well inside the frame: a page leaving it is let go.
    const auto quad = frameQuad(target, translation(expected) * tr.H);
    const std::vector<cv::Point2f> frameRect{
        {0, 0}, {float(gray.cols), 0}, {float(gray.cols), float(gray.rows)}, {0, float(gray.rows)}};
    if (overlap(quad, frameRect) < 0.8) return false;
    const auto r = reacquire(target, tr.H, expected, frames, pyramid, ReacquireCorrelation);
    if (!r) return false;
    // No re-alignment after it: LK on the smeared page costs 14 ms here and made p90 worse (the
    // correlation of the marker smeared alike holds the page better along the smear). The
    // correlation stands for the agreement when two pages are found in one place.
    const cv::Matx33d H = r->H;
    const double agreement = r->correlation;
    tr.motion = frames == 1 ? H * tr.H.inv() : cv::Matx33d::eye();
    tr.H = H;
    tr.agreement = agreement;
    tr.tracked = true;
    tr.unaligned = 0;
    return true;
}

TargetPose FrameTracking::poseOf(Track& tr, double time) {
    const PreparedTarget& target = *_targets.ready[tr.id];
    std::array<cv::Point2d, 4> c = imageCorners(target, tr.H);
    if (_reduction != 1)
        for (auto& p : c)
            p = (p + cv::Point2d(0.5, 0.5)) / _reduction - cv::Point2d(0.5, 0.5);
    const double dt = time - tr.lastTime;
    tr.lastTime = time;
    if (_settings.smoothing) c = tr.filter.apply(c, dt > 0 && dt < 0.5 ? dt : 0);
    TargetPose p;
    p.id = tr.id;
    p.name = target.name;
    for (int i = 0; i < 4; ++i)
        p.corners[i] = glm::vec2(float(c[i].x), float(c[i].y));
    planarPose(c, target.imageWidth, target.imageHeight, target.scale, K(), p.position, p.rotation);
    return p;
}

} // namespace engine::tracking::detail
