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
    std::uint32_t order = 0;         // start order, the order the frame pass resumes in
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

// The frame list's entries: a routine's frame address, with tag bits in the low bits (frames
// are 16-byte aligned). Grows out of line, so that adding to it is a compare and a store.
struct FrameList {
    std::uintptr_t* data = nullptr;
    std::uint32_t size = 0;
    std::uint32_t capacity = 0;

    FrameList() = default;
    FrameList(const FrameList&) = delete;
    FrameList& operator=(const FrameList&) = delete;
    ~FrameList() { delete[] data; }
    void push(std::uintptr_t entry) {
        if (size == capacity) [[unlikely]]
            grow();
        data[size++] = entry;
    }
    void grow();
};

// Keeps every running routine and resumes them at the frame loop's routine points.
//
// The frame pass walks a dense list of frame addresses in start order. A routine gets its entry
// at its first wait for the frame pass (next frame, seconds, a condition) and keeps it until it
// ends: while it waits for something else (the end of the frame, a child) the entry is only
// marked away. A routine resumed by the pass that waits for the next frame again therefore
// stays where it is: that wait is two stores in its own frame, and a pass over routines that
// wait frame after frame reads the list and their frames, nothing else.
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
    // A frame begins (after its time advanced).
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
    inline void waitForFramePass(RoutinePromise& promise, std::uint8_t frameWait);
    // The routine comes (back) to the frame list from elsewhere.
    void rejoin(RoutinePromise& promise);

    // The scheduler of the running runtime (one at a time, main thread), for the inline wait.
    static RoutineScheduler* active() { return s_active; }

private:
    static constexpr std::uint32_t Unlisted = ~std::uint32_t(0);
    // Entry tags: Away, waiting for something else (or ended, until swept); Fresh, began its
    // wait in this frame before the pass, so resumed from the next one. A hole is Away alone.
    static constexpr std::uintptr_t Away = 1, Fresh = 2, Tags = 3, Hole = Away;
    static inline RoutineScheduler* s_active = nullptr;

    void resume(RoutineState& state);
    void sweep();
    void unlist(RoutinePromise& promise);
    void leave(RoutinePromise& promise);
    void destroyFrame(RoutineState& state);
    void setUp(RoutineState& state);
    static void linkToOwner(RoutineState& state);
    static void unlinkFromOwner(RoutineState& state);
    void restoreStartOrder();
    void renumber();

    FrameList _frameList;
    std::uint32_t _holes = 0;
    std::uint32_t _tailOrder = 0; // start order of the last entry added
    bool _unordered = false;      // an entry was added out of start order
    bool _inFramePass = false;
    bool _passDone = true; // the frame pass of the current frame has run
    const TimeState& _time;
    std::vector<std::shared_ptr<RoutineState>> _states;
    std::vector<std::pair<std::uint32_t, std::uintptr_t>> _sortRuns[2];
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
    enum FrameWait : std::uint8_t {
        NextFrame,
        Seconds,
        Condition,
        Resuming, // resumed by the frame pass and has not waited again yet
        Elsewhere // waits for something else, runs outside the frame pass, or ended
    };
    RoutineState* state = nullptr;
    std::uint32_t slot = ~std::uint32_t(0); // its entry in the frame list, once it has one
    std::uint8_t frameWait = Elsewhere;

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
        if (frameWait == Elsewhere) [[unlikely]]
            RoutineScheduler::active()->rejoin(*this);
        frameWait = NextFrame;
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

inline void RoutineScheduler::waitForFramePass(RoutinePromise& promise, std::uint8_t frameWait) {
    if (promise.frameWait == RoutinePromise::Elsewhere) rejoin(promise);
    promise.frameWait = frameWait;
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
