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

struct RoutineState {
    enum class Wait { None, NextFrame, Seconds, EndOfFrame, Condition, Child };

    // What a frame pass reads of every routine comes first, in one cache line.
    std::coroutine_handle<RoutinePromise> handle;
    Wait wait = Wait::None;
    int waitFrame = 0; // frame in which the wait began
    bool running = false;
    bool finished = false;
    bool stopped = false;
    bool afterPoll = false; // the condition is checked right after the poll stage too
    float wakeTime = 0;
    unsigned long long waitPass = 0; // scheduler pass in which the wait began
    RoutineScheduler* scheduler = nullptr;
    Component* owner = nullptr;
    RoutineState* parent = nullptr;
    std::function<bool()> condition; // true when the routine may continue
    std::shared_ptr<RoutineState> child;

    void beginWait(Wait kind);
};

// Keeps every running routine and resumes them at the frame loop's routine points.
class RoutineScheduler {
public:
    explicit RoutineScheduler(const struct TimeState& time) : _time(time) {}
    RoutineScheduler(const RoutineScheduler&) = delete;
    RoutineScheduler& operator=(const RoutineScheduler&) = delete;
    ~RoutineScheduler();

    std::shared_ptr<RoutineState> start(Routine routine, Component* owner);
    std::shared_ptr<RoutineState> adoptChild(Routine routine, RoutineState& parent);
    void stop(RoutineState& state);
    void stopAllOf(const Component* owner);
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

private:
    void resume(RoutineState& state);
    void resumeInPass(RoutineState& state);
    void sweep();

    const TimeState& _time;
    std::vector<std::shared_ptr<RoutineState>> _states;
    unsigned long long _pass = 1;
    int _sweepDepth = 0;
    bool _ended = false; // some routine finished or stopped since the last sweep
    std::size_t _endOfFrameWaiters = 0;
    std::size_t _afterPollWaiters = 0;
};

RoutineScheduler& currentScheduler();

struct RoutinePromise {
    RoutineState* state = nullptr;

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

    struct WaitAwaiter {
        RoutineState* state;
        bool await_ready() { return false; }
        void await_suspend(std::coroutine_handle<>) { state->running = false; }
        void await_resume() {}
    };
    struct ChildAwaiter {
        RoutineState* state;
        Routine* child;
        bool await_ready() { return false; }
        std::coroutine_handle<> await_suspend(std::coroutine_handle<>);
        void await_resume() {}
    };

    // The most common wait, inline: a routine resumed every frame costs little more than the
    // call into its frame.
    WaitAwaiter await_transform(wait::NextFrame) {
        state->wait = RoutineState::Wait::NextFrame;
        state->waitFrame = state->scheduler->time().frameNumber;
        state->waitPass = state->scheduler->pass();
        if (state->condition) state->condition = nullptr;
        state->afterPoll = false;
        return {state};
    }
    WaitAwaiter await_transform(wait::EndOfFrame);
    WaitAwaiter await_transform(wait::Seconds wait);
    WaitAwaiter await_transform(wait::Until wait);
    WaitAwaiter await_transform(wait::WhileTrue wait);
    ChildAwaiter await_transform(Routine&& child);
    template <Pollable T> WaitAwaiter await_transform(T& operation) {
        return waitFor([&operation] { return static_cast<bool>(operation.isDone()); },
                       FinishesAtPoll<T>);
    }
    template <Pollable T> WaitAwaiter await_transform(const std::shared_ptr<T>& operation) {
        return waitFor([operation] { return static_cast<bool>(operation->isDone()); },
                       FinishesAtPoll<T>);
    }

private:
    WaitAwaiter waitFor(std::function<bool()> condition, bool afterPoll = false);
};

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
