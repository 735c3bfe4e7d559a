#pragma once
// Resumable routines on C++20 coroutines. A routine is a member function returning Routine that
// co_awaits wait::nextFrame(), wait::seconds(s), wait::endOfFrame(), wait::until(cond),
// wait::whileTrue(cond), another Routine (runs it as a child and continues when it ends), or any
// operation with isDone() (a web request, a scene or bundle load, a Task). Component::startRoutine
// runs it at once up to its first wait; the frame loop resumes it (see Runtime.h for when).
// An operation type that declares `static constexpr bool finishesAtPoll = true` (a web request)
// resumes its routine right after the poll stage of the frame it finished in.
#include "engine/core/Time.h"

#include <concepts>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace engine {

class Component;

// What a routine can wait for: `co_await wait::nextFrame()`, `wait::seconds(1.5f)` of frame
// time, `wait::until(condition)`, `wait::whileTrue(condition)`, `wait::endOfFrame()`.
namespace wait {
struct NextFrame {};
struct EndOfFrame {};
struct Seconds {
    float seconds;
};
struct Until {
    std::function<bool()> condition;
};
struct WhileTrue {
    std::function<bool()> condition;
};
inline NextFrame nextFrame() {
    return {};
}
inline EndOfFrame endOfFrame() {
    return {};
}
inline Seconds seconds(float s) {
    return {s};
}
inline Until until(std::function<bool()> condition) {
    return {std::move(condition)};
}
inline WhileTrue whileTrue(std::function<bool()> condition) {
    return {std::move(condition)};
}
} // namespace wait

template <class T>
concept Pollable = requires(const T& t) {
    { t.isDone() } -> std::convertible_to<bool>;
};

template <class T>
concept FinishesAtPoll = Pollable<T> && requires {
    requires T::finishesAtPoll;
};

class Routine;

namespace detail {

struct RoutinePromise;
class RoutineScheduler;

// What the scheduler keeps of a routine beyond its frame: the handles' view (finished,
// stopped), its owner and child, and the waits that need more than a frame number. A routine
// waiting for the next frame is not read here from one frame to the next (see RoutinePromise).
struct RoutineState {
    enum class Wait { None, NextFrame, Seconds, EndOfFrame, Condition, Child };

    std::coroutine_handle<RoutinePromise> handle;
    Wait wait = Wait::None; // for the waits resumed outside the frame pass and for Child
    bool finished = false;
    bool stopped = false;
    bool afterPoll = false; // the condition is checked right after the poll stage too
    float wakeTime = 0;
    unsigned long long waitPass = 0; // scheduler pass in which the wait began
    RoutineScheduler* scheduler = nullptr;
    Component* owner = nullptr;
    RoutineState* parent = nullptr;
    // The owner's routines, linked through their states.
    RoutineState* prevOfOwner = nullptr;
    RoutineState* nextOfOwner = nullptr;
    std::function<bool()> condition; // true when the routine may continue
    std::shared_ptr<RoutineState> child;

    void beginWait(Wait kind);
};

// A dense list of coroutine handles that grows out of line, so that adding to it from inside a
// routine is a compare and a store.
struct HandleList {
    std::coroutine_handle<RoutinePromise>* data = nullptr;
    std::uint32_t size = 0;
    std::uint32_t capacity = 0;

    HandleList() = default;
    HandleList(const HandleList&) = delete;
    HandleList& operator=(const HandleList&) = delete;
    ~HandleList() { delete[] data; }
    void push(std::coroutine_handle<RoutinePromise> h) {
        if (size == capacity) [[unlikely]]
            grow();
        data[size++] = h;
    }
    void grow();
    void swap(HandleList& other) noexcept {
        std::swap(data, other.data);
        std::swap(size, other.size);
        std::swap(capacity, other.capacity);
    }
};

// Keeps every running routine and resumes them at the frame loop's routine points.
//
// The waits the frame pass resumes (next frame, seconds, a condition) are listed densely as
// coroutine handles, in the order the routines were started: the pass walks a contiguous array
// and, for a routine waiting for the next frame, touches nothing but its frame. Waits begun in
// a frame go to one list, which becomes the list due in the frame pass when the next frame
// begins; the two arrays swap roles, so that steady frames allocate nothing.
class RoutineScheduler {
public:
    explicit RoutineScheduler(const struct TimeState& time);
    RoutineScheduler(const RoutineScheduler&) = delete;
    RoutineScheduler& operator=(const RoutineScheduler&) = delete;
    ~RoutineScheduler();

    std::shared_ptr<RoutineState> start(Routine routine, Component* owner);
    std::shared_ptr<RoutineState> adoptChild(Routine routine, RoutineState& parent);
    void stop(RoutineState& state);
    void stopAllOf(const Component* owner);
    // A frame begins: the frame-pass waits begun before it become due.
    void beginFrame();
    // Resumes routines waiting for the next frame, seconds, a condition or an operation.
    void runFramePass();
    // Resumes routines waiting for the end of the frame.
    void runEndOfFramePass();
    // Resumes routines waiting for an operation that finishes at the poll stage and is done.
    void runAfterPollPass();
    std::size_t count() const;
    unsigned long long pass() const { return _pass; }
    void noteEnded() { _ended = true; }
    void noteEndOfFrameWaiter() { ++_endOfFrameWaiters; }
    void noteAfterPollWaiter() { ++_afterPollWaiters; }
    const TimeState& time() const { return _time; }

    // The routine waits for the frame pass of a later frame.
    inline void listForFramePass(RoutinePromise& promise, std::uint8_t frameWait);

    // The scheduler of the running runtime (one at a time, main thread), for the inline wait.
    static RoutineScheduler* active() { return s_active; }

private:
    static constexpr std::uint32_t Unlisted = ~std::uint32_t(0);
    static inline RoutineScheduler* s_active = nullptr;

    void resume(RoutineState& state);
    void sweep();
    void unlist(RoutinePromise& promise);
    void destroyFrame(RoutineState& state);
    void setUp(RoutineState& state);
    static void linkToOwner(RoutineState& state);
    static void unlinkFromOwner(RoutineState& state);
    void relist(HandleList& list, std::uint32_t bit);
    void restoreStartOrder(HandleList& list, std::uint32_t bit);
    void renumber();

    // Frame-pass waiters. _collecting gathers the waits begun in this frame, _due holds the
    // earlier ones; they swap when a frame begins. A listed routine's slot is its index times
    // two plus its list's bit. Holes (null handles) are routines stopped or resumed meanwhile.
    HandleList _collecting;
    std::uint32_t _collectingBit = 0;
    std::uint32_t _lastListedOrder = 0;
    bool _collectingUnordered = false; // listed out of start order: sorted when it becomes due
    bool _inFramePass = false;
    HandleList _due;

    const TimeState& _time;
    std::vector<std::shared_ptr<RoutineState>> _states;
    std::vector<std::pair<std::uint32_t, std::coroutine_handle<RoutinePromise>>> _sortRuns[2];
    std::uint32_t _nextOrder = 1;
    unsigned long long _pass = 1;
    int _sweepDepth = 0;
    bool _ended = false; // some routine finished or stopped since the last sweep
    std::size_t _endOfFrameWaiters = 0;
    std::size_t _afterPollWaiters = 0;
};

RoutineScheduler& currentScheduler();

struct RoutinePromise {
    // What the frame pass reads of a routine: the promise sits at the start of its frame, next
    // to the resume address, so a routine resumed every frame costs its frame's cache line.
    enum FrameWait : std::uint8_t { NextFrame = 0, Seconds = 1, Condition = 2 };
    RoutineState* state = nullptr;
    std::uint32_t order = 0;                // start order, the order the frame pass resumes in
    std::uint32_t slot = ~std::uint32_t(0); // index * 2 + list, while in a frame-pass list
    std::uint8_t frameWait = NextFrame;     // what it waits for there

    static void* operator new(std::size_t size);
    static void operator delete(void* frame, std::size_t size) noexcept;

    Routine get_return_object();
    std::suspend_always initial_suspend() noexcept { return {}; }
    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        std::coroutine_handle<> await_suspend(std::coroutine_handle<RoutinePromise> h) noexcept;
        void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { throw; }

    struct ChildAwaiter {
        RoutineState* state;
        Routine* child;
        bool await_ready() { return false; }
        std::coroutine_handle<> await_suspend(std::coroutine_handle<>);
        void await_resume() {}
    };

    // The most common wait, inline: a routine resumed every frame costs little more than the
    // call into its frame.
    std::suspend_always await_transform(wait::NextFrame) {
        RoutineScheduler::active()->listForFramePass(*this, NextFrame);
        return {};
    }
    std::suspend_always await_transform(wait::EndOfFrame);
    std::suspend_always await_transform(wait::Seconds wait);
    std::suspend_always await_transform(wait::Until wait);
    std::suspend_always await_transform(wait::WhileTrue wait);
    ChildAwaiter await_transform(Routine&& child);
    template <Pollable T> std::suspend_always await_transform(T& operation) {
        return waitFor([&operation] { return static_cast<bool>(operation.isDone()); },
                       FinishesAtPoll<T>);
    }
    template <Pollable T> std::suspend_always await_transform(const std::shared_ptr<T>& operation) {
        return waitFor([operation] { return static_cast<bool>(operation->isDone()); },
                       FinishesAtPoll<T>);
    }

private:
    std::suspend_always waitFor(std::function<bool()> condition, bool afterPoll = false);
};

inline void RoutineScheduler::listForFramePass(RoutinePromise& promise, std::uint8_t frameWait) {
    promise.frameWait = frameWait;
    _collectingUnordered |= promise.order < _lastListedOrder;
    _lastListedOrder = promise.order;
    promise.slot = _collecting.size * 2 + _collectingBit;
    _collecting.push(std::coroutine_handle<RoutinePromise>::from_promise(promise));
}

} // namespace detail

class Routine {
public:
    using promise_type = detail::RoutinePromise;

    Routine(Routine&& other) noexcept : _handle(std::exchange(other._handle, nullptr)) {}
    Routine& operator=(Routine&&) = delete;
    Routine(const Routine&) = delete;
    ~Routine() {
        if (_handle) _handle.destroy();
    }

private:
    friend struct detail::RoutinePromise;
    friend class detail::RoutineScheduler;
    explicit Routine(std::coroutine_handle<promise_type> h) : _handle(h) {}
    std::coroutine_handle<promise_type> release() { return std::exchange(_handle, nullptr); }

    std::coroutine_handle<promise_type> _handle;
};

// Identifies a started routine; reads as not running once it ended or was stopped.
class RoutineHandle {
public:
    RoutineHandle() = default;
    explicit RoutineHandle(std::weak_ptr<detail::RoutineState> state) : _state(std::move(state)) {}
    bool running() const {
        auto s = _state.lock();
        return s && !s->finished && !s->stopped;
    }
    explicit operator bool() const { return running(); }
    std::shared_ptr<detail::RoutineState> state() const { return _state.lock(); }

private:
    std::weak_ptr<detail::RoutineState> _state;
};

} // namespace engine
