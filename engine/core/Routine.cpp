/*
 * Runs coroutine routines for the frame loop: starts them, parks them at each wait and resumes
 * them at the passes Runtime::step calls. A co_await goes through RoutinePromise, which records
 * the wait in the routine's RoutineState and, for waits the frame pass serves, in the frame list.
 * _states owns the states in start order, while the frame list holds bare frame addresses and must
 * lose an address before that frame is destroyed. Ending or stopping only marks a routine while
 * others execute; sweep() destroys the frames once _sweepDepth is back to 0. beginFrame() has to
 * come before the passes of its frame.
 */
#include "engine/core/Routine.h"

#include "engine/core/Component.h"
#include "engine/core/Time.h"
#include "engine/core/detail/Pool.h"

#include <algorithm>
#include <cassert>
#include <iterator>

namespace engine::detail {

// Resets what the previous wait left behind, so callers set wakeTime, condition and afterPoll
// after this call. The pass number stamped here keeps a pass from resuming a wait begun during
// itself: the end-of-frame pass numbered 8 resumes waits stamped 7 or lower, and one begun while
// it runs is stamped 8 and stays for the next.
void RoutineState::beginWait(Wait kind) {
    wait = kind;
    if (kind == Wait::EndOfFrame) scheduler->noteEndOfFrameWaiter();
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

// Leaves the finished frame suspended here for a later sweep to destroy. Returning the parent's
// handle resumes it by symmetric transfer; the no-op coroutine hands control back to whoever
// resumed this routine.
std::coroutine_handle<>
RoutinePromise::FinalAwaiter::await_suspend(std::coroutine_handle<RoutinePromise> h) noexcept {
    RoutineState* s = h.promise().state;
    s->finished = true;
    s->wait = RoutineState::Wait::None;
    s->scheduler->noteEnded();
    RoutineState* parent = s->parent;
    if (parent && !parent->stopped && parent->wait == RoutineState::Wait::Child) {
        // The awaiting routine continues in the same step, as if the child were inline.
        parent->wait = RoutineState::Wait::None;
        return parent->handle;
    }
    return std::noop_coroutine();
}

std::suspend_always RoutinePromise::await_transform(wait::EndOfFrame) {
    state->beginWait(RoutineState::Wait::EndOfFrame);
    return {};
}

std::suspend_always RoutinePromise::await_transform(wait::Seconds wait) {
    state->beginWait(RoutineState::Wait::Seconds);
    // Measured on elapsed, which advances by frame time scaled with the speed setting. With
    // elapsed at 10.0, a wait of 1.5 gives 11.5, and the first due frame pass that sees 11.5 or
    // more resumes the routine.
    state->wakeTime = state->scheduler->time().elapsed + wait.seconds;
    state->scheduler->waitForFramePass(*this, Seconds);
    return {};
}

std::suspend_always RoutinePromise::await_transform(wait::Until wait) {
    return waitFor(std::move(wait.condition));
}

std::suspend_always RoutinePromise::await_transform(wait::WhileTrue wait) {
    // Inverted because the scheduler knows one kind of condition, where true means the routine may
    // continue.
    return waitFor([c = std::move(wait.condition)] { return !c(); });
}

std::suspend_always RoutinePromise::waitFor(std::function<bool()> condition, bool afterPoll) {
    state->beginWait(RoutineState::Wait::Condition);
    state->condition = std::move(condition);
    // Has to follow beginWait(), which clears afterPoll. The routine joins the frame list as well,
    // so the frame pass still picks it up if the check after the poll comes too early.
    if (afterPoll) {
        state->afterPoll = true;
        state->scheduler->noteAfterPollWaiter();
    }
    state->scheduler->waitForFramePass(*this, Condition);
    return {};
}

RoutinePromise::ChildAwaiter RoutinePromise::await_transform(Routine&& child) {
    return {state, &child};
}

std::coroutine_handle<> RoutinePromise::ChildAwaiter::await_suspend(std::coroutine_handle<>) {
    // The wait must read Child before the child runs: a child that ends without waiting looks at
    // it in its final awaiter to decide whether to continue this routine.
    state->beginWait(RoutineState::Wait::Child);
    auto childState = state->scheduler->adoptChild(std::move(*child), *state);
    return childState->handle;
}

void RoutineScheduler::linkToOwner(RoutineState& state) {
    Component* owner = state.owner;
    state.prevOfOwner = nullptr;
    state.nextOfOwner = owner->_routines;
    if (owner->_routines) owner->_routines->prevOfOwner = &state;
    owner->_routines = &state;
}

void RoutineScheduler::unlinkFromOwner(RoutineState& state) {
    // stopAllOf() has already cleared the owner of the routines it stops, so their later
    // destruction must not touch the component's list.
    if (!state.owner) return;
    if (state.prevOfOwner)
        state.prevOfOwner->nextOfOwner = state.nextOfOwner;
    else
        state.owner->_routines = state.nextOfOwner;
    if (state.nextOfOwner) state.nextOfOwner->prevOfOwner = state.prevOfOwner;
    state.prevOfOwner = state.nextOfOwner = nullptr;
    state.owner = nullptr;
}

void FrameList::grow() {
    const std::uint32_t more = capacity ? capacity * 2 : 64;
    auto* bigger = new std::uintptr_t[more];
    std::copy(data, data + size, bigger);
    delete[] data;
    data = bigger;
    capacity = more;
}

RoutineScheduler::RoutineScheduler(const TimeState& time) : _time(time) {
    // The inline next-frame wait reaches the scheduler through this pointer.
    s_active = this;
}

RoutineScheduler::~RoutineScheduler() {
    for (auto& s : _states)
        if (s->handle) std::exchange(s->handle, nullptr).destroy();
    if (s_active == this) s_active = nullptr;
}

void RoutineScheduler::setUp(RoutineState& state) {
    state.scheduler = this;
    auto& promise = state.handle.promise();
    promise.state = &state;
    // Runs before the new state joins _states, so it is not renumbered with the others: with three
    // live routines they become 1 to 3 and this one takes 4.
    if (_nextOrder == ~std::uint32_t(0)) renumber();
    state.order = _nextOrder++;
    if (state.owner) linkToOwner(state);
}

// Start orders are 32 bits to keep frames small; after four billion starts they are handed out
// again from 1, in the same order.
void RoutineScheduler::renumber() {
    _nextOrder = 1;
    for (auto& s : _states)
        if (s->handle) s->order = _nextOrder++;
    // _tailOrder still holds a number from the old count; the rebuild this forces sets it from the
    // new ones.
    _unordered = true;
}

std::shared_ptr<RoutineState> RoutineScheduler::start(Routine routine, Component* owner) {
    auto state = std::allocate_shared<RoutineState>(PoolAllocator<RoutineState>());
    state->handle = routine.release();
    state->owner = owner;
    setUp(*state);
    // Listed before it first runs, so routines it starts itself come after it in _states. It may
    // run to its end in resume(), and the returned state then already reads as finished.
    _states.push_back(state);
    resume(*state);
    return state;
}

std::shared_ptr<RoutineState> RoutineScheduler::adoptChild(Routine routine, RoutineState& parent) {
    auto state = std::allocate_shared<RoutineState>(PoolAllocator<RoutineState>());
    state->handle = routine.release(); // resumed by the caller through symmetric transfer
    state->owner = parent.owner;
    state->parent = &parent;
    setUp(*state);
    parent.child = state;
    _states.push_back(state);
    return state;
}

void RoutineScheduler::resume(RoutineState& state) {
    // While the depth is above 0 no frame is destroyed, so the routine can stop itself or others
    // and still return through live frames.
    ++_sweepDepth;
    try {
        state.handle.resume();
    } catch (...) {
        // An exception leaves the coroutine without reaching the final awaiter, so the end is
        // recorded here.
        state.finished = true;
        _ended = true;
        --_sweepDepth;
        throw;
    }
    --_sweepDepth;
    sweep();
}

void RoutineScheduler::rejoin(RoutinePromise& promise) {
    const auto address = reinterpret_cast<std::uintptr_t>(
        std::coroutine_handle<RoutinePromise>::from_promise(promise).address());
    // A wait begun in this frame before its pass is for the next frame's pass.
    const std::uintptr_t entry = address | (!_inFramePass && !_passDone ? Fresh : 0);
    if (promise.slot == Unlisted) {
        const std::uint32_t order = promise.state->order;
        // An entry with order 5 added after one with order 8 sets the flag, and the next
        // beginFrame() sorts the list.
        _unordered |= order < _tailOrder;
        _tailOrder = order;
        promise.slot = _frameList.size;
        _frameList.push(entry);
    } else {
        _frameList.data[promise.slot] = entry;
    }
}

void RoutineScheduler::leave(RoutinePromise& promise) {
    promise.frameWait = RoutinePromise::Elsewhere;
    // The address stays readable under the tag, because restoreStartOrder() still looks up the
    // order of routines that are away.
    if (promise.slot != Unlisted) _frameList.data[promise.slot] |= Away;
}

void RoutineScheduler::unlist(RoutinePromise& promise) {
    promise.frameWait = RoutinePromise::Elsewhere;
    if (promise.slot == Unlisted) return;
    _frameList.data[promise.slot] = Hole;
    promise.slot = Unlisted;
    ++_holes;
}

void RoutineScheduler::destroyFrame(RoutineState& state) {
    unlinkFromOwner(state);
    unlist(state.handle.promise());
    // The handle is cleared first, so a destructor in the frame that calls stop() on this routine
    // finds no frame to destroy again.
    std::exchange(state.handle, nullptr).destroy();
}

void RoutineScheduler::stop(RoutineState& state) {
    if (state.stopped || state.finished) return;
    state.stopped = true;
    _ended = true;
    if (state.handle) unlist(state.handle.promise());
    if (state.child) stop(*state.child);
    // No routine is executing outside a pass or a resume: the frame can go now.
    if (state.handle && _sweepDepth == 0) destroyFrame(state);
}

// Detaches the whole list before stopping anything, so nothing reaches back into the component.
// Routines started as 1, 2, 3 are linked 3, 2, 1 and get reversed here. A child shares its
// parent's owner and may already be stopped through the parent; stop() then returns at once.
void RoutineScheduler::stopAllOf(const Component* owner) {
    auto* c = const_cast<Component*>(owner);
    RoutineState* s = c->_routines;
    c->_routines = nullptr;
    // Linked newest first: stop them in the order they started.
    RoutineState* oldest = nullptr;
    while (s) {
        RoutineState* next = s->nextOfOwner;
        s->owner = nullptr; // the component may be about to go
        s->nextOfOwner = oldest;
        oldest = s;
        s = next;
    }
    s = oldest;
    while (s) {
        RoutineState* next = s->nextOfOwner;
        s->prevOfOwner = s->nextOfOwner = nullptr;
        stop(*s);
        s = next;
    }
}

void RoutineScheduler::sweep() {
    // Frames are destroyed only when no routine is executing, so a routine may stop itself.
    if (!_ended || _sweepDepth > 0) return;
    // Cleared before the frames go, so that a stop made by a destructor in one of them is kept for
    // the next sweep.
    _ended = false;
    for (auto& s : _states)
        if ((s->finished || s->stopped) && s->handle) destroyFrame(*s);
    std::erase_if(_states, [](const auto& s) { return !s->handle; });
    for (auto& s : _states)
        if (s->child && !s->child->handle) s->child.reset();
}

// Drops the holes and puts the entries back in start order, by merging the runs they were added
// in: usually one or two (routines whose first wait came after that of a routine started later).
void RoutineScheduler::restoreStartOrder() {
    auto& runs = _sortRuns[0];
    auto& merged = _sortRuns[1];
    runs.clear();
    for (std::uint32_t i = 0; i < _frameList.size; ++i)
        if (const std::uintptr_t e = _frameList.data[i]; e != Hole) {
            auto h = std::coroutine_handle<RoutinePromise>::from_address(
                reinterpret_cast<void*>(e & ~Tags));
            runs.emplace_back(h.promise().state->order, e);
        }
    const auto byOrder = [](const auto& a, const auto& b) { return a.first < b.first; };
    const auto runEnd = [&](std::size_t from) {
        while (++from < runs.size() && runs[from - 1].first <= runs[from].first) {
        }
        return from;
    };
    // Each round merges neighbouring runs in pairs until one is left. Orders 1, 4, 6, 2, 5 form
    // the runs 1, 4, 6 and 2, 5 and need one round; three runs need two. An empty list leaves at
    // once with a count of 0.
    for (;;) {
        merged.clear();
        std::size_t from = 0, count = 0;
        while (from < runs.size()) {
            const std::size_t middle = runEnd(from);
            const std::size_t to = middle < runs.size() ? runEnd(middle) : middle;
            const auto at = [&](std::size_t k) {
                return runs.begin() + static_cast<std::ptrdiff_t>(k);
            };
            std::merge(at(from), at(middle), at(middle), at(to), std::back_inserter(merged),
                       byOrder);
            from = to;
            ++count;
        }
        runs.swap(merged);
        if (count <= 1) break;
    }
    _frameList.size = 0;
    for (const auto& [order, e] : runs) {
        auto h =
            std::coroutine_handle<RoutinePromise>::from_address(reinterpret_cast<void*>(e & ~Tags));
        h.promise().slot = _frameList.size;
        _frameList.push(e);
    }
    _tailOrder = runs.empty() ? 0 : runs.back().first;
    _unordered = false;
    _holes = 0;
}

void RoutineScheduler::beginFrame() {
    if (_inFramePass) return; // a frame stepped from inside a routine: the outer pass goes on
    _passDone = false;
    // Slots may move here because no pass is walking the list. Holes alone trigger a rebuild when
    // there are more than 64 and they exceed a quarter of the entries: 65 holes do in a list of
    // 200, but not in one of 300.
    if (_unordered || (_holes > 64 && _holes * 4 > _frameList.size)) restoreStartOrder();
}

void RoutineScheduler::runFramePass() {
    ++_pass;
    if (_inFramePass) return;
    const float now = _time.elapsed;
    // Routines added during the pass wait for the next one.
    const std::uint32_t n = _frameList.size;
    _inFramePass = true;
    ++_sweepDepth;
    for (std::uint32_t i = 0; i < n; ++i) {
        // Read through the list each time, since a routine resumed earlier in the pass may have
        // made it grow and move.
        const std::uintptr_t e = _frameList.data[i];
        if (e & Tags) [[unlikely]] {
            if (!(e & Away)) _frameList.data[i] = e & ~Fresh; // due from the next pass on
            continue;
        }
        const auto h =
            std::coroutine_handle<RoutinePromise>::from_address(reinterpret_cast<void*>(e));
        RoutinePromise& p = h.promise();
        if (p.frameWait != RoutinePromise::NextFrame) [[unlikely]] {
            RoutineState& s = *p.state;
            const bool ready =
                p.frameWait == RoutinePromise::Seconds ? now >= s.wakeTime : s.condition();
            if (!ready || _frameList.data[i] != e)
                continue; // waits on, or the condition stopped it
            s.wait = RoutineState::Wait::None;
            s.condition = nullptr;
            s.afterPoll = false;
        }
        // Tells the outcomes apart afterwards: another frame-pass wait overwrites this value and
        // leaves the entry as it is, while stopping itself sets Elsewhere and turns the entry into
        // a hole.
        p.frameWait = RoutinePromise::Resuming;
        try {
            h.resume();
        } catch (...) {
            p.state->finished = true;
            leave(p);
            _ended = true;
            _inFramePass = false;
            _passDone = true;
            --_sweepDepth;
            throw; // the routines after it stay due: the next frame's pass resumes them
        }
        // Ended, or waits for something else: it keeps its place for when it waits here again.
        if (p.frameWait == RoutinePromise::Resuming) [[unlikely]]
            leave(p);
    }
    _inFramePass = false;
    _passDone = true;
    --_sweepDepth;
    sweep();
}

void RoutineScheduler::runEndOfFramePass() {
    ++_pass;
    if (_endOfFrameWaiters == 0) return;
    _endOfFrameWaiters = 0; // recounted by routines that wait again
    const auto pass = _pass;
    ++_sweepDepth;
    // Routines started during the pass lie beyond this count. Sweeps are held off by the depth, so
    // the indexes stay valid while _states grows.
    const std::size_t count = _states.size();
    for (std::size_t i = 0; i < count && i < _states.size(); ++i) {
        RoutineState* state = _states[i].get();
        if (state->stopped || state->finished || !state->handle) continue;
        if (state->wait == RoutineState::Wait::EndOfFrame && state->waitPass < pass) {
            state->wait = RoutineState::Wait::None;
            resume(*state);
        }
    }
    --_sweepDepth;
    sweep();
}

// Checks the waits marked afterPoll ahead of the frame pass. Those not ready are counted again and
// stay in the frame list, where the same frame's pass tests them once more.
void RoutineScheduler::runAfterPollPass() {
    if (_afterPollWaiters == 0) return;
    _afterPollWaiters = 0; // recounted by routines that keep waiting
    const auto pass = ++_pass;
    ++_sweepDepth;
    const std::size_t count = _states.size();
    for (std::size_t i = 0; i < count && i < _states.size(); ++i) {
        RoutineState* state = _states[i].get();
        if (state->stopped || state->finished || !state->handle || !state->afterPoll ||
            state->wait != RoutineState::Wait::Condition || state->waitPass >= pass)
            continue;
        if (state->condition()) {
            if (state->stopped || !state->handle) continue; // the condition stopped it
            state->wait = RoutineState::Wait::None;
            state->condition = nullptr;
            state->afterPoll = false;
            // Without this, a following next-frame wait would skip rejoin() and its Fresh tag, and
            // the frame pass still to come in this frame would resume the routine a second time.
            leave(state->handle.promise()); // no longer waits for the frame pass
            resume(*state);
        } else {
            ++_afterPollWaiters;
        }
    }
    --_sweepDepth;
    sweep();
}

std::size_t RoutineScheduler::count() const {
    // Ended routines can linger in _states until a sweep, so they are filtered out; a child counts
    // separately from its parent.
    return std::count_if(_states.begin(), _states.end(),
                         [](const auto& s) { return !s->finished && !s->stopped; });
}

} // namespace engine::detail
