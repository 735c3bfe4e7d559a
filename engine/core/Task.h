#pragma once
// Async/await-style work. A coroutine returning Task<T> starts at once; co_await on an unfinished
// Task suspends, and the continuation runs on the main thread at the routine point of a later
// frame. TaskSource<T> completes a task from any thread (a platform callback, a worker).
//
// A task coroutine that is a member of a component (or takes a component as its first
// parameter) belongs to it: once the component is destroyed the coroutine is never resumed; its
// frame is freed when what it awaits completes, and its own task fails. Completions reach the
// main thread through the runtime's queue, held by handle: once the runtime is gone they are
// dropped.
#include "engine/core/Background.h"
#include "engine/core/Runtime.h"

#include <cassert>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace engine {

namespace detail {

inline MainThreadQueueHandle currentQueue() {
    Runtime* rt = Runtime::tryCurrent();
    return rt ? rt->mainThreadQueue() : nullptr;
}

struct TaskWaiter {
    std::coroutine_handle<> handle;
    Ref<Component> owner;
    bool tied = false; // the awaiting coroutine belongs to `owner`
};

template <class T> struct TaskState {
    bool done = false;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr error;
    std::vector<TaskWaiter> waiters;
    MainThreadQueueHandle queue = currentQueue(); // of the runtime it was made under

    // Main thread only. Waiters resume in a later frame, unless their component is gone.
    void finish() {
        done = true;
        auto list = std::move(waiters);
        waiters.clear();
        if (!queue) return; // made without a runtime: nothing can resume
        for (auto& w : list)
            queue->post([w] {
                if (w.tied && !w.owner)
                    w.handle.destroy();
                else
                    w.handle.resume();
            });
    }
};

} // namespace detail

template <class T = void> class Task;

template <class T> class TaskSource {
public:
    TaskSource() : _state(std::make_shared<detail::TaskState<T>>()) {}
    Task<T> task() const;

    // Thread-safe: completion is applied on the main thread; dropped once the runtime is gone.
    template <class U = T>
    requires(!std::is_void_v<U>) void setResult(U value) const {
        post([s = _state, v = std::move(value)]() mutable {
            s->value = std::move(v);
            s->finish();
        });
    }
    void setResult() const requires std::is_void_v<T> {
        post([s = _state] { s->finish(); });
    }
    void setError(std::exception_ptr error) const {
        post([s = _state, error] {
            s->error = error;
            s->finish();
        });
    }

private:
    void post(std::function<void()> work) const {
        if (_state->queue) _state->queue->post(std::move(work));
    }
    std::shared_ptr<detail::TaskState<T>> _state;
};

template <class T> class Task {
public:
    using State = detail::TaskState<T>;

    struct PromiseBase {
        std::shared_ptr<State> state = std::make_shared<State>();
        Ref<Component> owner;
        bool tied = false;

        PromiseBase() = default;
        // The coroutine's parameters; for a member function the first is its object.
        template <class Self, class... Args> explicit PromiseBase(Self& self, Args&...) {
            using Plain = std::remove_cv_t<Self>;
            if constexpr (std::is_base_of_v<Component, Plain>) {
                owner = Ref<Component>(const_cast<Plain*>(&self));
                tied = true;
            }
        }
        ~PromiseBase() {
            // Freed before it finished: its component went away while it waited.
            if (!state->done) {
                state->error = std::make_exception_ptr(
                    std::runtime_error("Task: its component was destroyed before it finished"));
                state->finish();
            }
        }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void unhandled_exception() {
            state->error = std::current_exception();
            state->finish();
        }
    };
    struct VoidPromise : PromiseBase {
        using PromiseBase::PromiseBase;
        Task get_return_object() { return Task(this->state); }
        void return_void() { this->state->finish(); }
    };
    struct ValuePromise : PromiseBase {
        using PromiseBase::PromiseBase;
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
    template <class P> void await_suspend(std::coroutine_handle<P> h) const {
        detail::TaskWaiter w;
        w.handle = h;
        if constexpr (requires(P & p) {
                          p.owner;
                          p.tied;
                      }) {
            w.owner = h.promise().owner;
            w.tied = h.promise().tied;
        }
        _state->waiters.push_back(std::move(w));
    }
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

// Runs `work` on a worker thread; the task completes on the main thread in a later frame. The
// worker holds the runtime's queue, not the runtime: when the runtime is gone first, the result
// is dropped. The runtime waits for its workers when it goes (see Background.h).
template <class F> auto runInBackground(F work) -> Task<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    TaskSource<R> source;
    startBackground([source, work = std::move(work)]() mutable {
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
    });
    return source.task();
}

} // namespace engine
