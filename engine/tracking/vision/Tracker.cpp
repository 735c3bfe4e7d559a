// The tracker's scheduling: the target store, the worker threads and what passes between them.
// The vision itself (search, verification, flow, pose) is in detail/, plain functions and one
// per-feed state (detail::FrameTracking) that never lock or start threads.
//
// Threads: the caller's (addTarget, process, submit, poll), the preparation worker, the frame
// worker (submit's frames) and the search worker (the frame worker's searches).
//
// Lock order (a thread holding one may take only those below it):
//   1. TrackerWork::visionMutex the FrameTracking state; held for a whole frame
//   2. TargetStore::_mutex  the targets; taken briefly to copy the ready ones
//   3. Results::_mutex      what poll() hands out
//   4. SearchWorker::_mutex its request and finds
// PrepWorker::_mutex and FrameWorker::_mutex guard only their queues and are never held while
// taking another lock.
#include "engine/core/Log.h"
#include "engine/tracking/detail/Cv.h"
#include "engine/tracking/detail/Dataset.h"
#include "engine/tracking/detail/FrameTracking.h"
#include "engine/tracking/detail/Target.h"
#include "engine/tracking/vision/Vision.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>

namespace engine::tracking::vision {

using detail::PreparedTarget;

namespace {

struct Slot {
    std::string name;
    float scale = 1;
    TargetState state = TargetState::Preparing;
    std::shared_ptr<const PreparedTarget> prepared;
    int shadowedBy = -1; // a look-alike first in name order, tracked instead of this one
};

// Every target added, by id; the version changes whenever the ready set does.
class TargetStore {
public:
    int add(const std::string& name, float scale) {
        std::lock_guard lock(_mutex);
        _slots.push_back(Slot{name, scale, TargetState::Preparing, nullptr});
        ++_preparing;
        return int(_slots.size()) - 1;
    }

    // The end of a preparation: ready, or failed with a warning saying why.
    void finish(int id, std::optional<PreparedTarget> t, const std::string& what,
                const std::string& why) {
        if (!t) Log::warning("Marker image " + why + ", no target made: " + what);
        std::vector<std::string> warnings;
        {
            std::lock_guard lock(_mutex);
            Slot& s = _slots[id];
            if (s.state == TargetState::Failed) {
                // Removed while it was being prepared.
                --_preparing;
                _changed.notify_all();
                return;
            }
            if (t) {
                t->name = s.name;
                t->scale = s.scale;
                s.prepared = std::make_shared<const PreparedTarget>(std::move(*t));
                s.state = TargetState::Ready;
                ++_version;
                warnings = group(id);
            } else {
                s.state = TargetState::Failed;
            }
            --_preparing;
            _changed.notify_all();
        }
        for (const auto& w : warnings)
            Log::warning(w);
    }

    void remove(int id) {
        std::lock_guard lock(_mutex);
        if (id < 0 || id >= int(_slots.size())) return;
        Slot& s = _slots[id];
        if (s.prepared) ++_version;
        s.prepared.reset();
        s.state = TargetState::Failed;
        s.shadowedBy = -1;
        for (int j = 0; j < int(_slots.size()); ++j)
            if (_slots[j].shadowedBy == id) {
                _slots[j].shadowedBy = -1;
                group(j);
            }
    }

    // The ready targets by id when the set changed since `seen` (which is updated).
    std::optional<std::vector<std::shared_ptr<const PreparedTarget>>> readyIfChanged(int& seen) {
        std::lock_guard lock(_mutex);
        if (_version == seen) return std::nullopt;
        seen = _version;
        std::vector<std::shared_ptr<const PreparedTarget>> out;
        for (const auto& s : _slots)
            out.push_back(s.shadowedBy < 0 ? s.prepared : nullptr);
        return out;
    }

    std::vector<std::shared_ptr<const PreparedTarget>> ready() const {
        std::lock_guard lock(_mutex);
        std::vector<std::shared_ptr<const PreparedTarget>> out;
        for (const auto& s : _slots)
            if (s.prepared) out.push_back(s.prepared);
        return out;
    }

    TargetState state(int id) const {
        std::lock_guard lock(_mutex);
        return id < 0 || id >= int(_slots.size()) ? TargetState::Failed : _slots[id].state;
    }
    std::string name(int id) const {
        std::lock_guard lock(_mutex);
        return id < 0 || id >= int(_slots.size()) ? std::string() : _slots[id].name;
    }
    int count() const {
        std::lock_guard lock(_mutex);
        return int(_slots.size());
    }
    bool waitUntilPrepared(double seconds) const {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, std::chrono::duration<double>(seconds),
                                 [&] { return _preparing == 0; });
    }

private:
    // Two copies of one picture would each match the other's features as well as their own and
    // neither would ever be found: of a group of look-alikes only the first in name order is
    // searched for. Returns the warnings for pairs newly put together.
    std::vector<std::string> group(int id) {
        std::vector<int> members{id};
        for (int j = 0; j < int(_slots.size()); ++j)
            if (j != id && _slots[j].prepared &&
                detail::lookAlike(*_slots[id].prepared, *_slots[j].prepared))
                members.push_back(j);
        if (members.size() == 1) return {};
        auto before = [&](int a, int b) {
            return std::tie(_slots[a].name, a) < std::tie(_slots[b].name, b);
        };
        const int first = *std::min_element(members.begin(), members.end(), before);
        std::vector<std::string> warnings;
        for (int j = 0; j < int(_slots.size()); ++j) {
            const bool member =
                std::find(members.begin(), members.end(), j) != members.end() ||
                (_slots[j].shadowedBy >= 0 &&
                 std::find(members.begin(), members.end(), _slots[j].shadowedBy) != members.end());
            if (!member || j == first) continue;
            if (_slots[j].shadowedBy != first)
                warnings.push_back("Marker images look the same, only the first is tracked: " +
                                   _slots[first].name + " and " + _slots[j].name);
            _slots[j].shadowedBy = first;
        }
        _slots[first].shadowedBy = -1;
        ++_version;
        return warnings;
    }

    mutable std::mutex _mutex;
    mutable std::condition_variable _changed;
    std::vector<Slot> _slots;
    int _preparing = 0;
    int _version = 0;
};

// Jobs in, run in order on a thread of their own; they hand their results to the store.
class PrepWorker {
public:
    PrepWorker() : _thread([this] { loop(); }) {}
    ~PrepWorker() {
        {
            std::lock_guard lock(_mutex);
            _stop = true;
        }
        _wake.notify_all();
        _thread.join();
    }
    void post(std::function<void()> job) {
        {
            std::lock_guard lock(_mutex);
            _jobs.push_back(std::move(job));
        }
        _wake.notify_one();
    }

private:
    void loop() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(_mutex);
                _wake.wait(lock, [&] { return _stop || !_jobs.empty(); });
                if (_stop) return;
                job = std::move(_jobs.front());
                _jobs.pop_front();
            }
            job();
        }
    }

    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<std::function<void()>> _jobs;
    bool _stop = false;
    std::thread _thread; // last: started once the rest is made
};

// One search request in at a time, its finds out; started with the first request. A request is
// refused while one is running or its finds are not yet taken.
class SearchWorker final : public detail::SearchHandOff {
public:
    explicit SearchWorker(detail::SearchSettings settings)
        : _settings(settings), _orb(detail::makeSearchDetector(settings.features)) {}
    ~SearchWorker() override {
        {
            std::lock_guard lock(_mutex);
            _stop = true;
        }
        _wake.notify_all();
        if (_thread.joinable()) _thread.join();
    }

    bool offer(detail::SearchRequest&& request) override {
        {
            std::lock_guard lock(_mutex);
            if (_busy || _request || _finds) return false;
            _request = std::move(request);
            if (!_thread.joinable()) _thread = std::thread([this] { loop(); });
        }
        _wake.notify_one();
        return true;
    }
    std::optional<detail::SearchFinds> take() override {
        std::optional<detail::SearchFinds> out;
        std::lock_guard lock(_mutex);
        out.swap(_finds);
        return out;
    }
    void forget() {
        std::lock_guard lock(_mutex);
        _finds.reset();
    }
    void waitIdle() {
        std::unique_lock lock(_mutex);
        _idle.wait(lock, [&] { return !_request && !_busy; });
    }

private:
    void loop() {
        for (;;) {
            detail::SearchRequest job;
            {
                std::unique_lock lock(_mutex);
                _wake.wait(lock, [&] { return _stop || _request.has_value(); });
                if (_stop) return;
                job = std::move(*_request);
                _request.reset();
                _busy = true;
            }
            auto found =
                detail::findTargets(job.gray, job.area, *_orb, _settings, job.targets, job.tracked);
            {
                std::lock_guard lock(_mutex);
                if (!found.empty()) _finds = detail::SearchFinds{job.gray, std::move(found)};
                _busy = false;
            }
            _idle.notify_all();
        }
    }

    const detail::SearchSettings _settings;
    cv::Ptr<cv::ORB> _orb; // only the worker's thread uses it
    std::mutex _mutex;
    std::condition_variable _wake, _idle;
    std::optional<detail::SearchRequest> _request;
    std::optional<detail::SearchFinds> _finds;
    bool _busy = false, _stop = false;
    std::thread _thread;
};

// The newest frame in (an older one not yet started is replaced), each run through `work` on a
// thread of its own, started with the first frame.
class FrameWorker {
public:
    explicit FrameWorker(std::function<void(CameraFrame&)> work) : _work(std::move(work)) {}
    ~FrameWorker() { stop(); }
    void stop() {
        {
            std::lock_guard lock(_mutex);
            _stop = true;
        }
        _wake.notify_all();
        if (_thread.joinable()) _thread.join();
    }
    void post(CameraFrame frame) {
        {
            std::lock_guard lock(_mutex);
            if (!_thread.joinable() && !_stop) _thread = std::thread([this] { loop(); });
            _mailbox = std::move(frame);
            _has = true;
        }
        _wake.notify_one();
    }
    void waitIdle() {
        std::unique_lock lock(_mutex);
        _idle.wait(lock, [&] { return !_has && !_busy; });
    }

private:
    void loop() {
        for (;;) {
            CameraFrame f;
            {
                std::unique_lock lock(_mutex);
                _wake.wait(lock, [&] { return _stop || _has; });
                if (_stop) return;
                f = std::move(_mailbox);
                _has = false;
                _busy = true;
            }
            _work(f);
            {
                std::lock_guard lock(_mutex);
                _busy = false;
            }
            _idle.notify_all();
        }
    }

    std::function<void(CameraFrame&)> _work;
    std::mutex _mutex;
    std::condition_variable _wake, _idle;
    CameraFrame _mailbox;
    bool _has = false, _busy = false, _stop = false;
    std::thread _thread;
};

// What poll() hands to the main thread: events since the last poll and the newest poses.
class Results {
public:
    void publish(const FrameResult& r) {
        std::lock_guard lock(_mutex);
        _events.insert(_events.end(), r.events.begin(), r.events.end());
        _poses = r.poses;
        _frame = r.frame;
        _ms = r.ms;
    }
    // Lost events for a stalled camera; the poses go with them.
    void lose(std::vector<TrackingEvent> lost) {
        std::lock_guard lock(_mutex);
        _events.insert(_events.end(), lost.begin(), lost.end());
        _poses.clear();
    }
    int frame() const {
        std::lock_guard lock(_mutex);
        return _frame;
    }
    void submitted(double now) {
        std::lock_guard lock(_mutex);
        _lastSubmit = now;
    }
    // True once when no frame was submitted for `stall` seconds.
    bool stalled(double now, double stall) {
        std::lock_guard lock(_mutex);
        const bool s = _lastSubmit >= 0 && now - _lastSubmit > stall;
        if (s) _lastSubmit = -1;
        return s;
    }
    TrackingUpdate take() {
        std::lock_guard lock(_mutex);
        TrackingUpdate u;
        u.frame = _frame;
        u.ms = _ms;
        u.poses = _poses;
        u.events.swap(_events);
        return u;
    }

private:
    mutable std::mutex _mutex;
    std::vector<TrackingEvent> _events;
    std::vector<TargetPose> _poses;
    int _frame = -1;
    double _ms = 0;
    double _lastSubmit = -1;
};

class TrackerWork final : public TrackerCore {
public:
    const TrackerSettings settings;
    TargetStore targets;
    Results results;

    mutable std::mutex visionMutex;
    detail::FrameTracking vision;
    int seenVersion = -1;

    // Declared last: destroyed first, their threads stopped before what they use goes.
    SearchWorker searchWorker;
    FrameWorker frameWorker;
    PrepWorker prepWorker;

    explicit TrackerWork(TrackerSettings s)
        : settings(s), vision(s), searchWorker({s.frameFeatures, s.maxCandidates}),
          frameWorker([this](CameraFrame& f) { results.publish(step(f, settings.searchThread)); }) {
        if (s.threads >= 0) cv::setNumThreads(s.threads);
    }

    ~TrackerWork() override {
        // The frame worker hands requests to the search worker: stop it first.
        frameWorker.stop();
    }

    FrameResult step(const CameraFrame& frame, bool handOff) {
        std::lock_guard v(visionMutex);
        if (auto ready = targets.readyIfChanged(seenVersion))
            vision.setTargets(detail::makeTargetSet(std::move(*ready)));
        return vision.step(frame, handOff ? &searchWorker : nullptr);
    }

    // Loses every found target, as when the camera stopped delivering.
    void loseAll() {
        std::lock_guard v(visionMutex);
        results.lose(vision.loseAll(results.frame()));
        searchWorker.forget();
    }

    int addTarget(const std::string& name, const std::string& imagePath, float scale) override {
        const int id = targets.add(name, scale);
        prepWorker.post([this, id, imagePath] {
            std::string why;
            auto t = detail::prepareFile(imagePath, &why);
            targets.finish(id, std::move(t), imagePath, why);
        });
        return id;
    }

    int addTarget(const std::string& name, const RgbImage& image, float scale) override {
        const int id = targets.add(name, scale);
        auto copy = std::make_shared<RgbImage>(image);
        prepWorker.post([this, id, copy, name] {
            std::string why;
            std::optional<PreparedTarget> t;
            if (copy->empty())
                why = "does not decode";
            else
                t = detail::prepare(detail::toGray(*copy), copy->width, copy->height, &why);
            targets.finish(id, std::move(t), name, why);
        });
        return id;
    }

    std::vector<int> loadDataset(const std::string& datPath, const std::string& xmlPath) override {
        auto set = detail::readDataset(datPath, xmlPath);
        std::vector<int> ids;
        if (!set) return ids;
        for (auto& t : *set) {
            const int id = targets.add(t.name, t.scale);
            targets.finish(id, std::move(t), datPath, "");
            ids.push_back(id);
        }
        return ids;
    }

    bool saveDataset(const std::string& datPath, const std::string& xmlPath) const override {
        return detail::writeDataset(datPath, xmlPath, targets.ready());
    }

    void removeTarget(int id) override { targets.remove(id); }
    TargetState state(int id) const override { return targets.state(id); }
    std::string name(int id) const override { return targets.name(id); }
    int targetCount() const override { return targets.count(); }
    bool waitUntilPrepared(double seconds) const override {
        return targets.waitUntilPrepared(seconds);
    }

    void setIntrinsics(const Intrinsics& k) override {
        std::lock_guard v(visionMutex);
        vision.setIntrinsics(k);
    }

    Intrinsics intrinsics() const override {
        std::lock_guard v(visionMutex);
        return vision.intrinsics();
    }

    FrameResult process(const CameraFrame& frame) override {
        FrameResult r = step(frame, false);
        results.publish(r);
        return r;
    }

    void submit(CameraFrame frame, double now) override {
        frameWorker.post(std::move(frame));
        results.submitted(now);
    }

    TrackingUpdate poll(double now) override {
        const double stall = std::max(0.25, double(settings.lossTimeout));
        if (results.stalled(now, stall)) {
            drain();
            loseAll();
        }
        return results.take();
    }

    void drain() override {
        frameWorker.waitIdle();
        searchWorker.waitIdle();
    }
};

} // namespace

std::unique_ptr<TrackerCore> makeTracker(const TrackerSettings& settings) {
    return std::make_unique<TrackerWork>(settings);
}

} // namespace engine::tracking::vision
