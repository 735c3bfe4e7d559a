/*
 * Collects closures under a mutex and runs them in batches: run() swaps the waiting vector for an
 * empty one and calls the work unlocked, so work may post again without deadlock.
 */
#include "engine/core/MainThreadQueue.h"

#include "engine/core/Component.h"

namespace engine {

bool MainThreadQueue::post(Work work) {
    {
        std::lock_guard lock(_mutex);
        if (_open) {
            _waiting.push_back(std::move(work));
            return true;
        }
    }
    work = nullptr; // destroyed here, outside the lock
    return false;
}

bool MainThreadQueue::post(Ref<Component> owner, Work work) {
    return post([owner = std::move(owner), work = std::move(work)] {
        if (owner) work();
    });
}

std::size_t MainThreadQueue::run() {
    {
        std::lock_guard lock(_mutex);
        if (_waiting.empty()) return 0;
        std::swap(_running, _waiting);
    }
    const std::size_t n = _running.size();
    for (auto& work : _running)
        if (work) work();
    // Must be empty before the next run swaps it back to the waiting side.
    _running.clear();
    return n;
}

void MainThreadQueue::close() {
    std::vector<Work> dropped;
    {
        std::lock_guard lock(_mutex);
        _open = false;
        // Swapped out so the closures are destroyed after the lock is released; their destructors
        // may then use the queue.
        std::swap(dropped, _waiting);
    }
}

bool MainThreadQueue::isOpen() const {
    std::lock_guard lock(_mutex);
    return _open;
}

bool MainThreadQueue::empty() const {
    std::lock_guard lock(_mutex);
    return _waiting.empty();
}

} // namespace engine
