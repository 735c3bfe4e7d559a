/*
 * Finds flat printed targets in camera frames, follows them, and reports their corners, poses, and
 * found and lost events. One thread prepares target images, a worker processes the newest
 * submitted frame, and a search thread can look for untracked targets meanwhile. processFrame()
 * carries known tracks forward by optical flow, aligns them to the target image, searches for the
 * rest, and turns the tracks into poses and events. publish() hands these to poll(); process()
 * does the same work on the caller's thread. Targets, vision state, results, search and work each
 * have a mutex of their own.
 */
#include "engine/tracking/Tracker.h"
#include "engine/core/Log.h"
#include "engine/tracking/detail/Cv.h"
#include "engine/tracking/detail/Dataset.h"
#include "engine/tracking/detail/HashIndex.h"
#include "engine/tracking/detail/Target.h"
#include "engine/tracking/detail/Vision.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace engine::tracking {

using detail::PreparedTarget;

namespace {

// Corner filter against jitter: strong smoothing while still, none as soon as the corners move
// (the cutoff frequency rises with speed), so motion is followed without lag.
class CornerFilter {
public:
    // The next corners then pass through unchanged, so a page found anew does not glide over from
    // its old place.
    void reset() { _has = false; }
    std::array<cv::Point2d, 4> apply(const std::array<cv::Point2d, 4>& in, double dt) {
        // Without an earlier sample or a positive time step there is no speed to measure, so the
        // filter starts over from the input. poseOf() passes 0 on purpose after a long gap.
        if (!_has || dt <= 0) {
            _x = in;
            _dx = {};
            _has = true;
            return in;
        }
        double speed = 0;
        for (int i = 0; i < 4; ++i)
            speed = std::max(speed, cv::norm(in[i] - _x[i]) / dt);
        // The speed is itself smoothed, at 4 Hz, before it sets the cutoff; otherwise the jitter
        // to be removed would count as motion and open the filter.
        const double aD = alpha(dt, 4.0);
        for (int i = 0; i < 4; ++i) {
            cv::Point2d d = (in[i] - _x[i]) / dt;
            _dx[i] = _dx[i] + aD * (d - _dx[i]);
        }
        // The fastest corner decides for all four. With one common weight the quad keeps its
        // shape, where separate weights would let corners lag behind each other.
        double dspeed = 0;
        for (int i = 0; i < 4; ++i)
            dspeed = std::max(dspeed, cv::norm(_dx[i]));
        // At 30 frames a second a still page has a cutoff of 0.6 Hz and takes over about 11
        // percent of each new position. At 10 px/s the cutoff is 60.6 Hz and the share about 93
        // percent.
        const double cutoff = 0.6 + 6.0 * dspeed; // Hz; px/s
        const double a = alpha(dt, cutoff);
        for (int i = 0; i < 4; ++i)
            _x[i] = _x[i] + a * (in[i] - _x[i]);
        return _x;
    }

private:
    // The weight of a new sample in a first-order low-pass filter, between 0 and 1; a longer step
    // or a higher cutoff brings it nearer to 1. Both arguments must be positive.
    static double alpha(double dt, double cutoff) {
        const double tau = 1.0 / (2 * CV_PI * cutoff);
        return 1.0 / (1.0 + tau / dt);
    }
    bool _has = false;
    std::array<cv::Point2d, 4> _x{}, _dx{};
};

// What is remembered of one target between frames. A track outlives short losses: it stays until
// lossTimeout has passed, so a page covered for a moment returns without a second found event.
struct Track {
    // -1 marks an entry just created by tracks[id]; adopt() fills it in.
    int id = -1;
    cv::Matx33d H;                           // working marker px -> frame px
    cv::Matx33d motion = cv::Matx33d::eye(); // last frame-to-frame change of H
    bool tracked = false;                    // in the newest frame
    bool found = false;                      // a found event was raised and no lost since
    double lastSeen = 0;
    // Time of the last pose given out, from which the filter's step is measured; lastSeen serves
    // the loss timeout.
    double lastTime = 0;
    CornerFilter filter;
};

// A page tracked in a searched frame: the search neither looks for its target nor looks at it.
struct TrackedPage {
    int id;
    std::vector<cv::Point2f> quad;
};

// A target's id is its index in slots. Slots are never erased, so ids stay valid; a removed target
// leaves a Failed slot without prepared data.
struct Slot {
    std::string name;
    float scale = 1;
    TargetState state = TargetState::Preparing;
    std::shared_ptr<const PreparedTarget> prepared;
};

} // namespace

// Where locks are nested, visionMutex is taken first and targetsMutex, resultsMutex or searchMutex
// inside it; loseAll() takes the results before the search. Keep to that order, or two threads can
// block each other.
struct Tracker::Impl {
    TrackerSettings settings;

    // Targets; guarded by targetsMutex.
    mutable std::mutex targetsMutex;
    mutable std::condition_variable targetsChanged;
    std::vector<Slot> slots;
    // Slots whose finish() has not run yet; waitUntilPrepared() waits for this to reach 0.
    int preparing = 0;
    // Raised when the set of ready targets changes, which tells refreshIndex() to rebuild.
    int version = 0;

    // Preparation thread.
    std::mutex prepMutex;
    std::condition_variable prepWake;
    std::deque<std::function<void()>> prepJobs;
    bool stopping = false;
    std::thread prepThread;

    // Vision state; only the thread holding visionMutex touches it.
    std::mutex visionMutex;
    Intrinsics k;
    bool kSet = false;
    // Differs from the starting version 0, so the first frame builds the index even without
    // targets.
    int indexVersion = -1;
    // Never changed once built, only replaced. A search under way keeps its own reference to the
    // old one.
    std::shared_ptr<const detail::HashIndex> index = std::make_shared<detail::HashIndex>();
    std::vector<std::shared_ptr<const PreparedTarget>> ready; // by id, null when not ready
    std::map<int, Track> tracks;
    // Flow pyramid of the previous frame at half size; empty when there is nothing to continue
    // from.
    std::vector<cv::Mat> prevPyramid;
    cv::Size prevSize;
    int lastSearch = -1000;
    int searchTurn = 0;
    cv::Ptr<cv::ORB> orb;

    // Results for poll(); guarded by resultsMutex.
    std::mutex resultsMutex;
    // Events pile up until they are polled, while poses are replaced by each processed frame.
    std::vector<TrackingEvent> pendingEvents;
    std::vector<TargetPose> latestPoses;
    int latestFrame = -1;
    double latestMs = 0;
    // Time of the last submit(); negative means that no stall is being watched for.
    double lastSubmit = -1;

    // Search thread for submit(): frames handed over are searched beside the tracking, and what
    // it finds is carried forward to the newest frame.
    struct SearchJob {
        cv::Mat gray;
        std::shared_ptr<const detail::HashIndex> index;
        std::vector<std::shared_ptr<const PreparedTarget>> ready;
        std::vector<TrackedPage> tracked;
        cv::Rect area;
    };
    struct SearchResult {
        cv::Mat gray;
        std::vector<std::pair<int, cv::Matx33d>> found;
    };
    // Guards the job, the result and the two flags. There is one job at a time, and a new one is
    // refused until the last result has been collected.
    std::mutex searchMutex;
    std::condition_variable searchWake, searchIdle;
    std::optional<SearchJob> searchJob;
    std::optional<SearchResult> searchResult;
    bool searchBusy = false, searchStop = false;
    std::thread searchThread;
    // A detector of its own, because findTargets() changes its feature limit and a process() call
    // may search at the same moment.
    cv::Ptr<cv::ORB> searchOrb;

    // Worker for submit().
    std::mutex workMutex;
    std::condition_variable workWake, workIdle;
    // Holds a single frame. A newer one replaces a waiting one, so a slow worker skips frames
    // instead of falling behind.
    CameraFrame mailbox;
    bool hasWork = false, busy = false, workStop = false;
    std::thread worker;

    explicit Impl(TrackerSettings s) : settings(s) {
        // A low corner threshold: a frame blurred by a fast pan has few strong corners.
        orb =
            cv::ORB::create(settings.frameFeatures, 1.25f, 3, 19, 0, 2, cv::ORB::FAST_SCORE, 31, 8);
        searchOrb =
            cv::ORB::create(settings.frameFeatures, 1.25f, 3, 19, 0, 2, cv::ORB::FAST_SCORE, 31, 8);
        // Runs from the start, as targets may be added at once; the worker and the search thread
        // start when first needed.
        prepThread = std::thread([this] { prepLoop(); });
    }

    // The worker goes first, because it can hand over searches and even start the search thread.
    // Preparation jobs not yet begun are dropped, while the running one is waited for.
    ~Impl() {
        {
            std::lock_guard lock(workMutex);
            workStop = true;
        }
        workWake.notify_all();
        if (worker.joinable()) worker.join();
        {
            std::lock_guard lock(searchMutex);
            searchStop = true;
        }
        searchWake.notify_all();
        if (searchThread.joinable()) searchThread.join();
        {
            std::lock_guard lock(prepMutex);
            stopping = true;
        }
        prepWake.notify_all();
        prepThread.join();
    }

    void prepLoop() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(prepMutex);
                prepWake.wait(lock, [&] { return stopping || !prepJobs.empty(); });
                if (stopping) return;
                job = std::move(prepJobs.front());
                prepJobs.pop_front();
            }
            // Runs without the lock, so that targets can be queued while one is being prepared.
            job();
        }
    }

    // Hands out the id before the target is ready. Each call needs exactly one finish() for that
    // id, or the count of targets in preparation never returns to 0.
    int newSlot(const std::string& name, float scale) {
        std::lock_guard lock(targetsMutex);
        slots.push_back(Slot{name, scale, TargetState::Preparing, nullptr});
        ++preparing;
        return int(slots.size()) - 1;
    }

    void finish(int id, std::optional<PreparedTarget> t, const std::string& what,
                const std::string& why) {
        if (!t) Log::warning("Marker image " + why + ", no target made: " + what);
        std::lock_guard lock(targetsMutex);
        Slot& s = slots[id];
        // A slot that is already Failed was given up by removeTarget(). The result is thrown away,
        // so the target does not come back.
        if (s.state == TargetState::Failed) {
            // Removed while it was being prepared.
            --preparing;
            targetsChanged.notify_all();
            return;
        }
        if (t) {
            t->name = s.name;
            t->scale = s.scale;
            // Shared as const: threads that hold the pointer can go on using it after the slot
            // lets go.
            s.prepared = std::make_shared<const PreparedTarget>(std::move(*t));
            s.state = TargetState::Ready;
            ++version;
        } else {
            s.state = TargetState::Failed;
        }
        --preparing;
        targetsChanged.notify_all();
    }

    void queue(std::function<void()> job) {
        {
            std::lock_guard lock(prepMutex);
            prepJobs.push_back(std::move(job));
        }
        prepWake.notify_one();
    }

    // ---- vision -------------------------------------------------------------------------------

    cv::Matx33d K() const { return {k.fx, 0, k.cx, 0, k.fy, k.cy, 0, 0, 1}; }

    // Brings ready and the index up to date with the slots; the caller holds visionMutex. Only
    // pointers are copied under targetsMutex and the index is built after it is released, so
    // adding or asking about targets does not wait for the build.
    void refreshIndex() {
        std::vector<std::shared_ptr<const PreparedTarget>> now;
        {
            std::lock_guard lock(targetsMutex);
            if (version == indexVersion) return;
            indexVersion = version;
            for (const auto& s : slots)
                now.push_back(s.prepared);
        }
        ready = std::move(now);
        // Tracks of removed targets go first, because the code that follows uses ready[id] for a
        // track without asking again. The index is in range, as ready never gets shorter.
        for (auto it = tracks.begin(); it != tracks.end();)
            it = ready[it->first] ? std::next(it) : tracks.erase(it);
        std::vector<const cv::Mat*> descs;
        std::vector<int> ids;
        for (std::size_t i = 0; i < ready.size(); ++i)
            if (ready[i]) {
                descs.push_back(&ready[i]->descriptors);
                // Removed and unfinished targets leave gaps, so the ids travel along: with the
                // middle one of three gone they are 0 and 2.
                ids.push_back(int(i));
            }
        auto fresh = std::make_shared<detail::HashIndex>();
        fresh->build(descs, ids);
        index = std::move(fresh);
    }

    // Needs visionMutex held. The order matters: known tracks are followed first, so that the
    // search can leave their targets and their areas out, and events and poses come last, when it
    // is settled what is tracked.
    FrameResult processFrame(const CameraFrame& frame, bool asyncSearch = false) {
        const auto t0 = std::chrono::steady_clock::now();
        FrameResult result;
        result.frame = frame.number;
        // An empty frame gives a result without poses and leaves the tracks alone.
        if (frame.empty()) return result;
        refreshIndex();
        // Until valid intrinsics are set, they are worked out anew for the size of each frame.
        if (!kSet) k = Intrinsics::fromFieldOfView(frame.width(), frame.height());
        cv::Mat gray = detail::toGray(*frame.image);
        cv::Mat halfGray;
        // Optical flow runs at half size, which costs less; refine() then works on the full frame.
        cv::pyrDown(gray, halfGray);
        std::vector<cv::Mat> pyramid;
        cv::buildOpticalFlowPyramid(halfGray, pyramid, cv::Size(15, 15), 3);
        // False for the first frame, after a change of size and after loseAll(). Flow has nothing
        // to start from then, and targets must be found by searching.
        const bool continuous = prevSize == gray.size() && !prevPyramid.empty();

        for (auto& [id, tr] : tracks) {
            tr.tracked = false;
            if (!continuous || !ready[id]) continue;
            // Flow starts from where the last motion would take the page: if it moved 10 pixels to
            // the right, the guess lies another 10 to the right. That helps it keep up with
            // steady, fast motion.
            auto H =
                detail::trackFrameToFrame(*ready[id], tr.H, tr.motion * tr.H, prevPyramid, pyramid);
            if (!H) continue;
            // Aligning to the target image in each frame keeps the small errors of the flow from
            // adding up.
            auto refined = detail::refine(*ready[id], *H, gray, false);
            if (!refined) continue;
            // Taken before tr.H is overwritten: the step that leads from the old position to the
            // new one.
            tr.motion = *refined * tr.H.inv();
            tr.H = *refined;
            tr.tracked = true;
        }

        // Comes before the count below, so a target picked up here is not searched for again in
        // this frame.
        if (asyncSearch) adoptSearchResult(gray, pyramid);

        bool anyUntracked = false;
        int tracked = 0;
        for (std::size_t i = 0; i < ready.size(); ++i) {
            if (!ready[i]) continue;
            auto it = tracks.find(int(i));
            if (it == tracks.end() || !it->second.tracked)
                anyUntracked = true;
            else
                ++tracked;
        }
        const bool anyTracked = tracked > 0;
        // With nothing tracked a search is due in each frame; otherwise detectInterval spaces the
        // searches out. A frame number below the last search means the numbering started over, and
        // waiting for it to catch up could take long.
        if (anyUntracked && (!anyTracked || frame.number - lastSearch >= settings.detectInterval ||
                             frame.number < lastSearch)) {
            // The search thread has time of its own: it looks at the whole frame.
            const cv::Rect area = asyncSearch ? cv::Rect(cv::Point(0, 0), gray.size())
                                              : searchArea(gray.size(), tracked);
            if (!asyncSearch) {
                lastSearch = frame.number;
                result.searched = true;
                ++searchTurn;
                search(gray, area);
            } else if (postSearch(gray, area)) {
                // Noted only when the search thread took the frame. If it was busy, the next frame
                // is offered again.
                lastSearch = frame.number;
                result.searched = true;
            }
        }

        // A tracked target gives a pose and, the first time, a found event. An untracked one gives
        // no pose but stays until the timeout, and a clock that ran backwards ends it at once.
        // Lost is raised only for targets that were reported found.
        for (auto it = tracks.begin(); it != tracks.end();) {
            Track& tr = it->second;
            if (tr.tracked) {
                tr.lastSeen = frame.time;
                if (!tr.found) {
                    tr.found = true;
                    result.events.push_back(
                        {TrackingEvent::Kind::Found, tr.id, ready[tr.id]->name, frame.number});
                }
                result.poses.push_back(poseOf(tr, frame.time));
                ++it;
            } else if (frame.time - tr.lastSeen > settings.lossTimeout ||
                       frame.time < tr.lastSeen) {
                if (tr.found)
                    result.events.push_back(
                        {TrackingEvent::Kind::Lost, tr.id, ready[tr.id]->name, frame.number});
                it = tracks.erase(it);
            } else {
                ++it;
            }
        }
        // The pyramid is handed over at the end, as both the tracks and the search result needed
        // the old one or this one until now.
        prevPyramid = std::move(pyramid);
        prevSize = gray.size();
        result.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                        .count();
        return result;
    }

    std::vector<TrackedPage> trackedPages() const {
        std::vector<TrackedPage> out;
        for (const auto& [id, tr] : tracks) {
            if (!tr.tracked) continue;
            const double w = ready[id]->gray.cols, h = ready[id]->gray.rows;
            TrackedPage p{id, {}};
            for (cv::Point2d c :
                 {cv::Point2d(0, 0), cv::Point2d(w, 0), cv::Point2d(w, h), cv::Point2d(0, h)})
                p.quad.push_back(cv::Point2f(detail::apply(tr.H, c)));
            out.push_back(std::move(p));
        }
        return out;
    }

    // Takes over a position found by searching. A track still within its timeout keeps its found
    // flag and its filter; a new one starts with both empty.
    void adopt(int id, const cv::Matx33d& H) {
        Track& tr = tracks[id];
        if (tr.id < 0) {
            tr.id = id;
            tr.filter.reset();
        }
        // A search tells where the page is, not how it moves, so the next guess assumes that it
        // stands still.
        tr.motion = cv::Matx33d::eye();
        tr.H = H;
        tr.tracked = true;
    }

    // While nothing is tracked the whole frame is searched. Otherwise the frame is cut into
    // overlapping upright strips, more of them the more pages are tracked, and one strip is
    // searched in turn: a search frame then costs about as much as the tracking leaves room for,
    // and every part of the frame is still searched every few searches.
    cv::Rect searchArea(cv::Size size, int tracked) const {
        if (tracked == 0) return cv::Rect(cv::Point(0, 0), size);
        const int parts = tracked <= 2 ? 2 : 3;
        const int part = searchTurn % parts;
        // At 1280 pixels with one page tracked there are two strips, 0 to 800 and 480 to 1280.
        // With three pages the middle one of three strips runs from 320 to 959. The overlap keeps
        // a page on a border from being cut in both strips.
        const int overlap = size.width / (parts == 2 ? 8 : 12);
        const int x0 = std::max(0, part * size.width / parts - overlap);
        const int x1 = std::min(size.width, (part + 1) * size.width / parts + overlap);
        return cv::Rect(x0, 0, x1 - x0, size.height);
    }

    void search(const cv::Mat& gray, const cv::Rect& area) {
        for (const auto& [id, H] : findTargets(gray, area, *orb, settings.frameFeatures, *index,
                                               ready, trackedPages(), settings.maxCandidates))
            adopt(id, H);
    }

    // Hands the frame to the search thread when it is free; false when it is busy.
    bool postSearch(const cv::Mat& gray, const cv::Rect& area) {
        {
            std::lock_guard lock(searchMutex);
            // A result not yet collected also counts as busy, since a new search could overwrite
            // it.
            if (searchBusy || searchJob || searchResult) return false;
            // The job takes its own references to the index and the targets, so changes made
            // during the search do not touch it.
            searchJob = SearchJob{gray, index, ready, trackedPages(), area};
            if (!searchThread.joinable()) searchThread = std::thread([this] { searchLoop(); });
        }
        searchWake.notify_one();
        return true;
    }

    // What the search found in an earlier frame, carried to this one by optical flow and
    // re-aligned here.
    void adoptSearchResult(const cv::Mat& gray, const std::vector<cv::Mat>& pyramid) {
        std::optional<SearchResult> r;
        {
            std::lock_guard lock(searchMutex);
            // Taking the result out frees the search thread for a new job before the slower work
            // below begins.
            r.swap(searchResult);
        }
        // Flow needs both frames at the same size, so a result from before a change of size is
        // dropped.
        if (!r || r->gray.size() != gray.size()) return;
        cv::Mat half;
        cv::pyrDown(r->gray, half);
        std::vector<cv::Mat> old;
        cv::buildOpticalFlowPyramid(half, old, cv::Size(15, 15), 3);
        for (const auto& [id, H] : r->found) {
            // The target may have been removed while the search was running.
            if (id >= int(ready.size()) || !ready[id]) continue;
            auto it = tracks.find(id);
            // A track already followed in this frame is more recent than the search result.
            if (it != tracks.end() && it->second.tracked) continue;
            // One step of flow spans all the frames since the search. The motion in between is not
            // known, so the guess is the position where the page was found.
            auto moved = detail::trackFrameToFrame(*ready[id], H, H, old, pyramid);
            if (!moved) continue;
            auto refined = detail::refine(*ready[id], *moved, gray, true);
            if (refined) refined = detail::refine(*ready[id], *refined, gray, false);
            if (refined) adopt(id, *refined);
        }
    }

    void searchLoop() {
        for (;;) {
            SearchJob job;
            {
                std::unique_lock lock(searchMutex);
                searchWake.wait(lock, [&] { return searchStop || searchJob.has_value(); });
                if (searchStop) return;
                job = std::move(*searchJob);
                searchJob.reset();
                // Set under the same lock that clears the job, so drain() cannot find both empty
                // while a search is about to begin.
                searchBusy = true;
            }
            auto found = findTargets(job.gray, job.area, *searchOrb, settings.frameFeatures,
                                     *job.index, job.ready, job.tracked, settings.maxCandidates);
            {
                std::lock_guard lock(searchMutex);
                // An empty result is not stored, so the next search need not wait for anyone to
                // collect it.
                if (!found.empty()) searchResult = SearchResult{job.gray, std::move(found)};
                searchBusy = false;
            }
            searchIdle.notify_all();
        }
    }

    // Matches features in the area to all targets not yet tracked, tries the best candidates, and
    // returns those that pass as pairs of id and homography from working marker pixels to frame
    // pixels. It is static and gets its data as arguments because two threads use it, each with
    // its own detector.
    static std::vector<std::pair<int, cv::Matx33d>>
    findTargets(const cv::Mat& gray, const cv::Rect& area, cv::ORB& orb, int features,
                const detail::HashIndex& index,
                const std::vector<std::shared_ptr<const PreparedTarget>>& ready,
                const std::vector<TrackedPage>& tracked, int maxCandidates) {
        std::vector<std::pair<int, cv::Matx33d>> out;
        if (index.size() == 0) return out;
        std::vector<cv::KeyPoint> kps;
        cv::Mat desc;
        // As many features for the area as the whole frame would have there.
        orb.setMaxFeatures(std::max(200, int(features * double(area.area()) / gray.size().area())));
        orb.detectAndCompute(gray(area), cv::noArray(), kps, desc);
        if (kps.empty()) return out;
        // Features on the tracked pages can only match targets not looked for.
        std::vector<cv::KeyPoint> kept;
        cv::Mat keptDesc;
        for (std::size_t i = 0; i < kps.size(); ++i) {
            // The detector counts from the area's corner; adding it gives frame coordinates, which
            // the quads and the homographies use.
            const cv::Point2f p = kps[i].pt + cv::Point2f(area.tl());
            if (std::any_of(tracked.begin(), tracked.end(), [&](const TrackedPage& t) {
                    return cv::pointPolygonTest(t.quad, p, false) >= 0;
                }))
                continue;
            kept.push_back(kps[i]);
            kept.back().pt = p;
            // Rows are added in step with kept, so row q still describes keypoint q. The votes
            // below depend on that.
            keptDesc.push_back(desc.row(int(i)));
        }
        kps = std::move(kept);
        desc = keptDesc;
        if (kps.empty()) return out;
        std::vector<detail::HashIndex::Hit> hits;
        index.query(desc, 50, 0.8f, hits);
        std::map<int, std::vector<int>> byTarget;
        for (int q = 0; q < int(hits.size()); ++q) {
            const int t = hits[q].target;
            // Drops features without a match and matches to targets that are no longer ready.
            if (t < 0 || t >= int(ready.size()) || !ready[t]) continue;
            if (std::any_of(tracked.begin(), tracked.end(),
                            [&](const TrackedPage& p) { return p.id == t; }))
                continue;
            byTarget[t].push_back(q);
        }
        std::vector<std::pair<int, int>> ranked; // votes, target
        // Fewer than 8 matches are not worth a try: a homography needs 4 good pairs, and some
        // matches will be wrong.
        for (const auto& [t, qs] : byTarget)
            if (int(qs.size()) >= 8) ranked.emplace_back(int(qs.size()), t);
        // Most votes first, and at equal votes the higher id. The cut after it limits how many
        // costly checks one search can run.
        std::sort(ranked.rbegin(), ranked.rend());
        if (int(ranked.size()) > maxCandidates) ranked.resize(maxCandidates);
        for (const auto& [votes, t] : ranked) {
            const PreparedTarget& target = *ready[t];
            std::vector<cv::Point2f> src, dst;
            for (int q : byTarget[t]) {
                src.push_back(target.keypoints[hits[q].index].pt);
                dst.push_back(kps[q].pt);
            }
            // Pairs run from marker to frame, the same direction as Track::H, so the result can be
            // adopted as it is.
            auto H = detail::verifiedHomography(target, src, dst, gray.size());
            if (!H) continue;
            auto refined = detail::refine(target, *H, gray, true);
            if (refined) refined = detail::refine(target, *refined, gray, false);
            if (refined) out.emplace_back(t, *refined);
        }
        return out;
    }

    // Turns a track into corners and a pose. It moves the track's filter and clock on, so it
    // should run once for each frame.
    TargetPose poseOf(Track& tr, double time) {
        const PreparedTarget& target = *ready[tr.id];
        // The track works on the target's working picture; this goes from the full-size image's
        // pixels to the frame.
        const cv::Matx33d H = tr.H * target.toImage().inv();
        const double w = target.imageWidth, h = target.imageHeight;
        std::array<cv::Point2d, 4> c;
        // The image's outer edge lies half a pixel beyond the centres of its outer pixels.
        const cv::Point2d img[4] = {
            {-0.5, -0.5}, {w - 0.5, -0.5}, {w - 0.5, h - 0.5}, {-0.5, h - 0.5}};
        for (int i = 0; i < 4; ++i)
            c[i] = detail::apply(H, img[i]);
        const double dt = time - tr.lastTime;
        tr.lastTime = time;
        // After a gap of half a second or more, or a clock that ran backwards, the step is 0 and
        // the filter restarts instead of blending with an old place.
        if (settings.smoothing) c = tr.filter.apply(c, dt > 0 && dt < 0.5 ? dt : 0);
        TargetPose p;
        p.id = tr.id;
        p.name = target.name;
        for (int i = 0; i < 4; ++i)
            p.corners[i] = glm::vec2(float(c[i].x), float(c[i].y));
        // The pose is computed from the smoothed corners, so it is as steady as they are.
        detail::planarPose(c, w, h, target.scale, K(), p.position, p.rotation);
        return p;
    }

    // Events are added to those not yet polled, so none is lost when several frames pass between
    // polls. Poses and frame number are replaced.
    void publish(const FrameResult& r) {
        std::lock_guard lock(resultsMutex);
        pendingEvents.insert(pendingEvents.end(), r.events.begin(), r.events.end());
        latestPoses = r.poses;
        latestFrame = r.frame;
        latestMs = r.ms;
    }

    void workLoop() {
        for (;;) {
            CameraFrame f;
            {
                std::unique_lock lock(workMutex);
                workWake.wait(lock, [&] { return workStop || hasWork; });
                if (workStop) return;
                f = std::move(mailbox);
                hasWork = false;
                // Set under the lock that clears hasWork, so drain() sees no gap between a waiting
                // frame and one being worked on.
                busy = true;
            }
            FrameResult r;
            {
                std::lock_guard v(visionMutex);
                r = processFrame(f, settings.searchThread);
            }
            // Published after visionMutex is released and before busy is cleared: poll() does not
            // wait for the tracking, and after drain() the results are already there.
            publish(r);
            {
                std::lock_guard lock(workMutex);
                busy = false;
            }
            workIdle.notify_all();
        }
    }

    // Loses every found target, as when the camera stopped delivering.
    void loseAll() {
        std::lock_guard v(visionMutex);
        std::lock_guard r(resultsMutex);
        for (auto& [id, tr] : tracks)
            if (tr.found)
                pendingEvents.push_back(
                    {TrackingEvent::Kind::Lost, id, ready[id]->name, latestFrame});
        tracks.clear();
        latestPoses.clear();
        // Without a pyramid the next frame does not count as a continuation, so nothing is
        // followed across the gap.
        prevPyramid.clear();
        std::lock_guard s(searchMutex);
        // A result from before the stall would otherwise be adopted as though no time had passed.
        searchResult.reset();
    }
};

Tracker::Tracker(TrackerSettings settings) : _impl(std::make_unique<Impl>(settings)) {
    // A negative value leaves OpenCV's thread count alone. The setting holds for the whole
    // process, not just for this tracker.
    if (settings.threads >= 0) cv::setNumThreads(settings.threads);
}

Tracker::~Tracker() = default;

// Returns at once with an id that can already be used; reading and preparing happen on the
// preparation thread, and state() tells when it is done. finish() runs whether or not the file can
// be read, so waitUntilPrepared() does not hang on a bad one.
int Tracker::addTarget(const std::string& name, const std::string& imagePath, float scale) {
    const int id = _impl->newSlot(name, scale);
    _impl->queue([this, id, imagePath] {
        std::vector<unsigned char> bytes;
        std::ifstream in(imagePath, std::ios::binary);
        if (in) bytes.assign(std::istreambuf_iterator<char>(in), {});
        cv::Mat img = detail::decodeForWorking(bytes);
        int w = 0, h = 0;
        if (!img.empty()) {
            // The reduced decode scales by a power of two; the header gives the true size.
            auto size = detail::imageSize(bytes);
            w = size.width > 0 ? size.width : img.cols;
            h = size.height > 0 ? size.height : img.rows;
        }
        std::string why;
        auto t = detail::prepare(img, w, h, &why);
        _impl->finish(id, std::move(t), imagePath, why);
    });
    return id;
}

int Tracker::addTarget(const std::string& name, const RgbImage& image, float scale) {
    const int id = _impl->newSlot(name, scale);
    // The job runs later, when the caller's image may be gone, so it gets a copy.
    auto copy = std::make_shared<RgbImage>(image);
    _impl->queue([this, id, copy, name] {
        std::string why;
        std::optional<PreparedTarget> t;
        if (copy->empty())
            why = "does not decode";
        else
            t = detail::prepare(detail::toGray(*copy), copy->width, copy->height, &why);
        _impl->finish(id, std::move(t), name, why);
    });
    return id;
}

// Works on the calling thread, so the targets are ready on return. An unreadable set gives an
// empty list and adds nothing.
std::vector<int> Tracker::loadDataset(const std::string& datPath, const std::string& xmlPath) {
    auto set = detail::readDataset(datPath, xmlPath);
    std::vector<int> ids;
    if (!set) return ids;
    for (auto& t : *set) {
        const int id = _impl->newSlot(t.name, t.scale);
        _impl->finish(id, std::move(t), datPath, "");
        ids.push_back(id);
    }
    return ids;
}

// Saves the targets ready at this moment and skips those in preparation, failed or removed. The
// files are written after the lock is released, so a slow disk does not hold up the tracking.
bool Tracker::saveDataset(const std::string& datPath, const std::string& xmlPath) const {
    std::vector<std::shared_ptr<const PreparedTarget>> set;
    {
        std::lock_guard lock(_impl->targetsMutex);
        for (const auto& s : _impl->slots)
            if (s.prepared) set.push_back(s.prepared);
    }
    return detail::writeDataset(datPath, xmlPath, set);
}

// The slot stays so that other ids keep their meaning. A target still in preparation is not in the
// index, so the version stays as it is, and finish() throws its result away when it sees Failed.
void Tracker::removeTarget(int id) {
    std::lock_guard lock(_impl->targetsMutex);
    if (id < 0 || id >= int(_impl->slots.size())) return;
    Slot& s = _impl->slots[id];
    if (s.prepared) ++_impl->version;
    s.prepared.reset();
    s.state = TargetState::Failed;
}

TargetState Tracker::state(int id) const {
    std::lock_guard lock(_impl->targetsMutex);
    if (id < 0 || id >= int(_impl->slots.size())) return TargetState::Failed;
    return _impl->slots[id].state;
}

std::string Tracker::name(int id) const {
    std::lock_guard lock(_impl->targetsMutex);
    if (id < 0 || id >= int(_impl->slots.size())) return {};
    return _impl->slots[id].name;
}

int Tracker::targetCount() const {
    std::lock_guard lock(_impl->targetsMutex);
    return int(_impl->slots.size());
}

// False when the time runs out first. Failed targets count as done, so true does not mean that all
// are usable.
bool Tracker::waitUntilPrepared(double seconds) const {
    std::unique_lock lock(_impl->targetsMutex);
    return _impl->targetsChanged.wait_for(lock, std::chrono::duration<double>(seconds),
                                          [&] { return _impl->preparing == 0; });
}

void Tracker::setIntrinsics(const Intrinsics& k) {
    std::lock_guard v(_impl->visionMutex);
    _impl->k = k;
    // Invalid intrinsics switch back to values worked out from the frame size.
    _impl->kSet = k.valid();
}

Intrinsics Tracker::intrinsics() const {
    std::lock_guard v(_impl->visionMutex);
    return _impl->k;
}

// Searches within the call, so a target can be found in the very frame passed in. The result is
// published too, and a later poll() returns its events again.
FrameResult Tracker::process(const CameraFrame& frame) {
    FrameResult r;
    {
        std::lock_guard v(_impl->visionMutex);
        r = _impl->processFrame(frame);
    }
    _impl->publish(r);
    return r;
}

// Hands the frame over without waiting for it to be processed. now must come from the same clock
// as the one given to poll(), which compares the two.
void Tracker::submit(CameraFrame frame, double now) {
    {
        std::lock_guard lock(_impl->workMutex);
        if (!_impl->worker.joinable()) _impl->worker = std::thread([this] { _impl->workLoop(); });
        _impl->mailbox = std::move(frame);
        _impl->hasWork = true;
    }
    {
        std::lock_guard lock(_impl->resultsMutex);
        _impl->lastSubmit = now;
    }
    _impl->workWake.notify_one();
}

TrackingUpdate Tracker::poll(double now) {
    bool stalled = false;
    {
        std::lock_guard lock(_impl->resultsMutex);
        // A stall takes at least a quarter of a second, even with a shorter loss timeout, so a
        // brief hiccup of the camera does not lose the targets.
        const double stall = std::max(0.25, double(_impl->settings.lossTimeout));
        stalled = _impl->lastSubmit >= 0 && now - _impl->lastSubmit > stall;
        if (stalled) _impl->lastSubmit = -1; // once per stall
    }
    if (stalled) {
        // Work already handed over is finished first; a frame still in progress could otherwise
        // bring tracks back after they were cleared.
        drain();
        _impl->loseAll();
    }
    std::lock_guard lock(_impl->resultsMutex);
    TrackingUpdate u;
    u.frame = _impl->latestFrame;
    u.ms = _impl->latestMs;
    u.poses = _impl->latestPoses;
    // The swap empties the list, so each event is delivered once. The poses stay and are returned
    // again until a new frame replaces them.
    u.events.swap(_impl->pendingEvents);
    return u;
}

// Waits for the worker before the search, because the worker's last frame may start one. What that
// search found is kept until the next submitted frame is processed.
void Tracker::drain() {
    {
        std::unique_lock lock(_impl->workMutex);
        _impl->workIdle.wait(lock, [&] { return !_impl->hasWork && !_impl->busy; });
    }
    std::unique_lock lock(_impl->searchMutex);
    _impl->searchIdle.wait(lock, [&] { return !_impl->searchJob && !_impl->searchBusy; });
}

} // namespace engine::tracking
