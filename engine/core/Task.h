#pragma once
// Async/await-style work. A coroutine returning Task<T> starts at once; co_await on an unfinished
// Task suspends, and the continuation runs on the main thread at the routine point of a later
// frame. TaskSource<T> completes a task from any thread (a platform callback, a worker).
#include "engine/core/Runtime.h"

#include <cassert>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

namespace engine {

namespace detail {

template <class T> struct TaskState {
    bool done = false;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;

    // Main thread only. Waiters resume in a later frame.
    void finish() {
        done = true;
        auto list = std::move(waiters);
        waiters.clear();
        for (auto h : list)
            Runtime::current().post([h] { h.resume(); });
    }
};

} // namespace detail

template <class T = void> class Task;

template <class T> class TaskSource {
public:
    TaskSource() : _state(std::make_shared<detail::TaskState<T>>()) {}
    Task<T> task() const;

    // Thread-safe: completion is applied on the main thread.
    template <class U = T>
    requires(!std::is_void_v<U>) void setResult(U value) const {
        Runtime::current().post([s = _state, v = std::move(value)]() mutable {
            s->value = std::move(v);
            s->finish();
        });
    }
    void setResult() const requires std::is_void_v<T> {
        Runtime::current().post([s = _state] { s->finish(); });
    }
    void setError(std::exception_ptr error) const {
        Runtime::current().post([s = _state, error] {
            s->error = error;
            s->finish();
        });
    }

private:
    std::shared_ptr<detail::TaskState<T>> _state;
};

template <class T> class Task {
public:
    using State = detail::TaskState<T>;

    struct PromiseBase {
        std::shared_ptr<State> state = std::make_shared<State>();
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void unhandled_exception() {
            state->error = std::current_exception();
            state->finish();
        }
    };
    struct VoidPromise : PromiseBase {
        Task get_return_object() { return Task(this->state); }
        void return_void() { this->state->finish(); }
    };
    struct ValuePromise : PromiseBase {
        Task get_return_object() { return Task(this->state); }
        template <class U> void return_value(U&& v) {
            this->state->value = std::forward<U>(v);
            this->state->finish();
        }
    };
    using promise_type = std::conditional_t<std::is_void_v<T>, VoidPromise, ValuePromise>;

    Task() = default;
    explicit Task(std::shared_ptr<State> state) : _state(std::move(state)) {}

    bool isDone() const { return _state && _state->done; }
    bool failed() const { return _state && _state->error; }

    // Awaiting: finished tasks continue at once; otherwise in a later frame.
    bool await_ready() const { return isDone(); }
    void await_suspend(std::coroutine_handle<> h) const { _state->waiters.push_back(h); }
    decltype(auto) await_resume() const { return result(); }

    decltype(auto) result() const {
        assert(isDone() && "Task::result(): the task has not finished; co_await it first");
        if (_state->error) std::rethrow_exception(_state->error);
        if constexpr (!std::is_void_v<T>) return *_state->value;
    }

private:
    std::shared_ptr<State> _state;
};

template <class T> Task<T> TaskSource<T>::task() const {
    return Task<T>(_state);
}

// Runs `work` on a worker thread; the task completes on the main thread in a later frame.
template <class F> auto runInBackground(F work) -> Task<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    TaskSource<R> source;
    std::thread([source, work = std::move(work)]() mutable {
        try {
            if constexpr (std::is_void_v<R>) {
                work();
                source.setResult();
            } else {
                source.setResult(work());
            }
        } catch (...) {
            source.setError(std::current_exception());
        }
    }).detach();
    return source.task();
}

} // namespace engine
