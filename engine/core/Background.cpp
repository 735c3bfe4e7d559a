#include "engine/core/Background.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace engine {
namespace {

struct Workers {
    std::mutex mutex;
    std::condition_variable ended;
    std::map<std::uint64_t, std::thread> running;
    std::vector<std::thread> finished; // ended, not yet joined
    std::uint64_t next = 0;

    std::vector<std::thread> takeFinished() {
        std::vector<std::thread> out;
        out.swap(finished);
        return out;
    }

    // The last line of defence: static destruction at exit waits for what is still running.
    ~Workers() { joinAll(); }

    void joinAll() {
        std::unique_lock lock(mutex);
        for (;;) {
            auto done = takeFinished();
            if (done.empty() && running.empty()) return;
            if (done.empty()) {
                ended.wait(lock);
                continue;
            }
            lock.unlock();
            for (auto& t : done)
                t.join();
            lock.lock();
        }
    }
};

Workers& workers() {
    static Workers w;
    return w;
}

} // namespace

void startBackground(std::function<void()> work) {
    auto& w = workers();
    std::vector<std::thread> done;
    {
        std::lock_guard lock(w.mutex);
        done = w.takeFinished();
        const std::uint64_t id = w.next++;
        // Under the lock, so the thread cannot end before it is listed.
        w.running.emplace(
            id, std::thread([&w, id, work = std::move(work)]() mutable {
                work();
                work = nullptr; // what it captured goes before the thread counts as ended
                std::lock_guard lock(w.mutex);
                auto node = w.running.extract(id);
                w.finished.push_back(std::move(node.mapped()));
                w.ended.notify_all();
            }));
    }
    for (auto& t : done)
        t.join();
}

void joinBackgroundWork() {
    workers().joinAll();
}

int backgroundWorkRunning() {
    auto& w = workers();
    std::lock_guard lock(w.mutex);
    return static_cast<int>(w.running.size());
}

} // namespace engine
