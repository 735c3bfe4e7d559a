#pragma once
// Work handed from other threads to the main thread. Workers hold the queue by handle
// (std::shared_ptr), never the runtime: once its owner closes it (the runtime is gone), posts are
// dropped instead of reaching a dead runtime. Work tied to a component is skipped when the
// component is gone by the time the main thread runs it.
#include "engine/core/Ref.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace engine {

class Component;

class MainThreadQueue {
public:
    using Work = std::function<void()>;

    // Any thread. False (and the work is dropped, on this thread) once the queue is closed.
    bool post(Work work);
    // Any thread; make the Ref on the main thread. The work runs only if `owner` still exists.
    bool post(Ref<Component> owner, Work work);

    // Main thread: runs what was posted before the call; work posted meanwhile waits for the
    // next run. Returns how many ran.
    std::size_t run();
    // Drops what is waiting and every later post.
    void close();
    bool isOpen() const;
    bool empty() const;

private:
    mutable std::mutex _mutex;
    std::vector<Work> _waiting;
    std::vector<Work> _running;
    bool _open = true;
};

using MainThreadQueueHandle = std::shared_ptr<MainThreadQueue>;

} // namespace engine
