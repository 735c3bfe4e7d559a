#include "engine/core/Routine.h"

#include "engine/core/Component.h"
#include "engine/core/Time.h"
#include "engine/core/detail/Pool.h"

#include <algorithm>
#include <cassert>

namespace engine::detail {

void RoutineState::beginWait(Wait kind) {
    wait = kind;
    if (kind == Wait::EndOfFrame) scheduler->noteEndOfFrameWaiter();
    waitFrame = scheduler->time().frameNumber;
    waitPass = scheduler->pass();
    if (condition) condition = nullptr;
    afterPoll = false;
}

void* RoutinePromise::operator new(std::size_t size) {
    return poolAllocate(size);
}

void RoutinePromise::operator delete(void* frame, std::size_t size) noexcept {
    poolFree(frame, size);
}

Routine RoutinePromise::get_return_object() {
    return Routine(std::coroutine_handle<RoutinePromise>::from_promise(*this));
}

std::coroutine_handle<>
RoutinePromise::FinalAwaiter::await_suspend(std::coroutine_handle<RoutinePromise> h) noexcept {
    RoutineState* s = h.promise().state;
    s->running = false;
    s->finished = true;
    s->wait = RoutineState::Wait::None;
    s->scheduler->noteEnded();
    RoutineState* parent = s->parent;
    if (parent && !parent->stopped && parent->wait == RoutineState::Wait::Child) {
        // The awaiting routine continues in the same step, as if the child were inline.
        parent->wait = RoutineState::Wait::None;
        parent->running = true;
        return parent->handle;
    }
    return std::noop_coroutine();
}

RoutinePromise::WaitAwaiter RoutinePromise::await_transform(wait::EndOfFrame) {
    state->beginWait(RoutineState::Wait::EndOfFrame);
    return {state};
}

RoutinePromise::WaitAwaiter RoutinePromise::await_transform(wait::Seconds wait) {
    state->beginWait(RoutineState::Wait::Seconds);
    state->wakeTime = state->scheduler->time().elapsed + wait.seconds;
    return {state};
}

RoutinePromise::WaitAwaiter RoutinePromise::await_transform(wait::Until wait) {
    return waitFor(std::move(wait.condition));
}

RoutinePromise::WaitAwaiter RoutinePromise::await_transform(wait::WhileTrue wait) {
    return waitFor([c = std::move(wait.condition)] { return !c(); });
}

RoutinePromise::WaitAwaiter RoutinePromise::waitFor(std::function<bool()> condition,
                                                    bool afterPoll) {
    state->beginWait(RoutineState::Wait::Condition);
    state->condition = std::move(condition);
    if (afterPoll) {
        state->afterPoll = true;
        state->scheduler->noteAfterPollWaiter();
    }
    return {state};
}

RoutinePromise::ChildAwaiter RoutinePromise::await_transform(Routine&& child) {
    return {state, &child};
}

std::coroutine_handle<> RoutinePromise::ChildAwaiter::await_suspend(std::coroutine_handle<>) {
    state->beginWait(RoutineState::Wait::Child);
    state->running = false;
    auto childState = state->scheduler->adoptChild(std::move(*child), *state);
    return childState->handle;
}

RoutineScheduler::~RoutineScheduler() {
    for (auto& s : _states)
        if (s->handle) {
            s->handle.destroy();
            s->handle = nullptr;
        }
}

std::shared_ptr<RoutineState> RoutineScheduler::start(Routine routine, Component* owner) {
    auto state = std::allocate_shared<RoutineState>(PoolAllocator<RoutineState>());
    state->handle = routine.release();
    state->scheduler = this;
    state->owner = owner;
    state->handle.promise().state = state.get();
    if (owner) owner->_routines.push_back(state.get());
    _states.push_back(state);
    resume(*state);
    return state;
}

std::shared_ptr<RoutineState> RoutineScheduler::adoptChild(Routine routine, RoutineState& parent) {
    auto state = std::allocate_shared<RoutineState>(PoolAllocator<RoutineState>());
    state->handle = routine.release();
    state->scheduler = this;
    state->owner = parent.owner;
    state->parent = &parent;
    state->running = true; // resumed by the caller through symmetric transfer
    state->handle.promise().state = state.get();
    if (state->owner) state->owner->_routines.push_back(state.get());
    parent.child = state;
    _states.push_back(state);
    return state;
}

// Inside a pass (the sweep waits for its end): what resume() does, inline in the pass loops.
inline void RoutineScheduler::resumeInPass(RoutineState& state) {
    state.running = true;
    try {
        state.handle.resume();
    } catch (...) {
        state.running = false;
        state.finished = true;
        _ended = true;
        --_sweepDepth;
        throw;
    }
}

void RoutineScheduler::resume(RoutineState& state) {
    state.running = true;
    ++_sweepDepth;
    try {
        state.handle.resume();
    } catch (...) {
        state.running = false;
        state.finished = true;
        _ended = true;
        --_sweepDepth;
        throw;
    }
    --_sweepDepth;
    if (_sweepDepth == 0) sweep();
}

void RoutineScheduler::stop(RoutineState& state) {
    if (state.stopped || state.finished) return;
    state.stopped = true;
    _ended = true;
    if (state.child) stop(*state.child);
    if (!state.running && state.handle && _sweepDepth == 0) {
        if (state.owner) std::erase(state.owner->_routines, &state);
        state.owner = nullptr;
        std::exchange(state.handle, nullptr).destroy();
    }
}

void RoutineScheduler::stopAllOf(const Component* owner) {
    auto list = std::move(const_cast<Component*>(owner)->_routines);
    const_cast<Component*>(owner)->_routines.clear();
    for (RoutineState* s : list) {
        s->owner = nullptr; // the component may be about to go
        stop(*s);
    }
}

void RoutineScheduler::sweep() {
    // Frames are destroyed only when no routine is executing, so a routine may stop itself.
    if (!_ended) return;
    _ended = false;
    for (auto& s : _states)
        if ((s->finished || s->stopped) && !s->running && s->handle) {
            if (s->owner) std::erase(s->owner->_routines, s.get());
            s->owner = nullptr;
            std::exchange(s->handle, nullptr).destroy();
        }
    std::erase_if(_states, [](const auto& s) { return !s->handle; });
    for (auto& s : _states)
        if (s->child && !s->child->handle) s->child.reset();
}

void RoutineScheduler::runFramePass() {
    ++_pass;
    const int frame = _time.frameNumber;
    const float now = _time.elapsed;
    ++_sweepDepth;
    // Routines started during this pass are appended and wait at least until the next one.
    const std::size_t count = _states.size();
    for (std::size_t i = 0; i < count && i < _states.size(); ++i) {
        RoutineState* state = _states[i].get(); // owned by _states until the sweep
        if (state->stopped || state->finished || state->running || state->waitFrame >= frame)
            continue;
        bool ready = false;
        switch (state->wait) {
        case RoutineState::Wait::NextFrame:
            ready = true;
            break;
        case RoutineState::Wait::Seconds:
            ready = now >= state->wakeTime;
            break;
        case RoutineState::Wait::Condition:
            ready = state->condition();
            break;
        default:
            break;
        }
        if (ready && !state->stopped) {
            state->wait = RoutineState::Wait::None;
            resumeInPass(*state);
        }
    }
    --_sweepDepth;
    sweep();
}

void RoutineScheduler::runEndOfFramePass() {
    ++_pass;
    if (_endOfFrameWaiters == 0) return;
    _endOfFrameWaiters = 0; // recounted by routines that wait again
    const auto pass = _pass;
    ++_sweepDepth;
    const std::size_t count = _states.size();
    for (std::size_t i = 0; i < count && i < _states.size(); ++i) {
        RoutineState* state = _states[i].get();
        if (state->stopped || state->finished || state->running) continue;
        if (state->wait == RoutineState::Wait::EndOfFrame && state->waitPass < pass) {
            state->wait = RoutineState::Wait::None;
            resume(*state);
        }
    }
    --_sweepDepth;
    sweep();
}

void RoutineScheduler::runAfterPollPass() {
    if (_afterPollWaiters == 0) return;
    _afterPollWaiters = 0; // recounted by routines that keep waiting
    const auto pass = ++_pass;
    ++_sweepDepth;
    const std::size_t count = _states.size();
    for (std::size_t i = 0; i < count && i < _states.size(); ++i) {
        RoutineState* state = _states[i].get();
        if (state->stopped || state->finished || state->running || !state->afterPoll ||
            state->wait != RoutineState::Wait::Condition || state->waitPass >= pass)
            continue;
        if (state->condition()) {
            state->wait = RoutineState::Wait::None;
            resume(*state);
        } else {
            ++_afterPollWaiters;
        }
    }
    --_sweepDepth;
    sweep();
}

std::size_t RoutineScheduler::count() const {
    return std::count_if(_states.begin(), _states.end(),
                         [](const auto& s) { return !s->finished && !s->stopped; });
}

} // namespace engine::detail
