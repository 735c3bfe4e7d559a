#pragma once
// Holds a server handler at a point until the test opens it: lets a test look at a transfer
// half-way without any timing.
#include <condition_variable>
#include <mutex>

namespace nettest {

class Gate {
public:
    void open() {
        {
            std::lock_guard lock(_mutex);
            _open = true;
        }
        _changed.notify_all();
    }
    void wait() {
        std::unique_lock lock(_mutex);
        _changed.wait(lock, [this] { return _open; });
    }

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    bool _open = false;
};

} // namespace nettest
