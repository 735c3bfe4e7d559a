#include "Recorder.h"

#include "engine/core/Task.h"

#include <atomic>
#include <future>
#include <thread>

#include <gtest/gtest.h>

using namespace engine;

namespace {
// The source is passed by value, yet the caller can complete it through its own copy, because
// copies share one state.
Task<int> addLater(TaskSource<int> source, std::vector<std::string>* log) {
    log->push_back("before@" + std::to_string(Time::frameNumber()));
    int v = co_await source.task();
    log->push_back("after@" + std::to_string(Time::frameNumber()));
    co_return v + 1;
}
} // namespace

TEST(Tasks, ContinuationRunsOnTheMainThreadInALaterFrame) {
    auto rt = testing_support::makeRuntime();
    std::vector<std::string> log;
    TaskSource<int> source;
    Task<int> t = addLater(source, &log);
    EXPECT_EQ(log, (std::vector<std::string>{"before@0"})) << "starts at once";
    rt->step();
    // Set between frames 1 and 2, the value waits for a step. The coroutine resumes in frame 3 and
    // returns 41 + 1 = 42.
    source.setResult(41);
    EXPECT_FALSE(t.isDone());
    rt->step();
    // Completion is applied in frame 2, the awaiting coroutine resumes in frame 3.
    EXPECT_FALSE(t.isDone());
    rt->step();
    ASSERT_TRUE(t.isDone());
    EXPECT_EQ(t.result(), 42);
    EXPECT_EQ(log.back(), "after@3");
}

TEST(Tasks, BackgroundWorkCompletesOnTheMainThread) {
    auto rt = testing_support::makeRuntime();
    auto mainThread = std::this_thread::get_id();
    std::thread::id ranOn;
    auto t = runInBackground([&] {
        ranOn = std::this_thread::get_id();
        return 5;
    });
    // Steps frames while the worker runs, so the limit counts frames and not time. ranOn is read
    // after the loop, when the worker has written it.
    ASSERT_TRUE(rt->stepUntil([&] { return t.isDone(); }, 1000000));
    EXPECT_NE(ranOn, mainThread);
    EXPECT_EQ(t.result(), 5);
}

TEST(Tasks, ErrorsAreRethrownToTheAwaiter) {
    auto rt = testing_support::makeRuntime();
    TaskSource<void> source;
    Task<void> t = source.task();
    source.setError(std::make_exception_ptr(std::runtime_error("save failed")));
    // An error takes the same route as a result: it needs a step to be applied, and result() then
    // throws it in the caller.
    rt->step();
    ASSERT_TRUE(t.isDone());
    EXPECT_THROW(t.result(), std::runtime_error);
}

namespace {

// A component whose task coroutine writes to itself after its wait.
class Saver : public BehaviourComponent<Saver> {
public:
    int saved = 0;
    Task<int> saveLater(TaskSource<int> source) {
        int v = co_await source.task();
        saved = v; // would write into a freed component
        co_return v;
    }
};

} // namespace

TEST(Tasks, AContinuationOfADestroyedComponentIsNeverResumedAndItsTaskFails) {
    auto rt = testing_support::makeRuntime();
    auto& object = SceneObject::create("saver");
    auto& saver = object.add<Saver>();
    TaskSource<int> source;
    Task<int> t = saver.saveLater(source);
    Ref<Saver> ref(saver);
    destroy(object);
    // The component must be gone before the result is set, so that the completion finds a waiting
    // coroutine with no owner.
    rt->step();
    ASSERT_FALSE(ref);
    source.setResult(7);
    rt->step(3);
    ASSERT_TRUE(t.isDone()) << "the abandoned task ends";
    EXPECT_TRUE(t.failed());
    EXPECT_THROW(t.result(), std::runtime_error);

    // A live component's continuation still runs.
    auto& live = SceneObject::create("live").add<Saver>();
    TaskSource<int> second;
    Task<int> u = live.saveLater(second);
    second.setResult(9);
    // One step applies the completion and the next resumes the coroutine.
    rt->step(2);
    ASSERT_TRUE(u.isDone());
    EXPECT_EQ(live.saved, 9);
}

TEST(Tasks, ACompletionAfterItsRuntimeIsGoneIsDropped) {
    TaskSource<int> source;
    Task<int> t;
    {
        auto rt = testing_support::makeRuntime();
        TaskSource<int> made; // made under this runtime
        // The copy keeps the shared state alive beyond this block, while the state stays tied to
        // the runtime it was made under.
        source = made;
        t = source.task();
    }
    // A worker finishing late: the runtime is gone.
    std::thread([&] { source.setResult(1); }).join();
    EXPECT_FALSE(t.isDone());

    // Nor does it reach a later runtime.
    auto later = testing_support::makeRuntime();
    std::thread([&] { source.setResult(2); }).join();
    later->step(2);
    EXPECT_FALSE(t.isDone());
}

// The runtime waits for background work when it goes: a worker still running then finishes
// (its late result is dropped) and its thread is joined, so nothing it uses is torn down under it.
TEST(Tasks, BackgroundWorkFinishingAfterTheRuntimeIsDropped) {
    std::atomic<bool> closureFreed{false};
    std::atomic<int> finished{0};
    {
        auto rt = testing_support::makeRuntime();
        MainThreadQueueHandle queue = rt->mainThreadQueue();
        auto guard = std::shared_ptr<void>(nullptr, [&](void*) { closureFreed = true; });
        for (int i = 0; i < 4; ++i)
            runInBackground([queue, guard, &finished] {
                // Still running when the runtime starts to go.
                while (queue->isOpen())
                    std::this_thread::yield();
                ++finished;
                return 3;
            });
    }
    EXPECT_EQ(finished.load(), 4);
    EXPECT_TRUE(closureFreed) << "the workers' closures go before the runtime is gone";
    EXPECT_EQ(backgroundWorkRunning(), 0);
}

// Background work that starts more background work: all of it ends before the runtime is gone.
TEST(Tasks, TheRuntimeWaitsForNestedBackgroundWork) {
    std::atomic<int> ran{0};
    {
        auto rt = testing_support::makeRuntime();
        for (int i = 0; i < 3; ++i)
            runInBackground([&ran] {
                startBackground([&ran] {
                    volatile long spin = 0;
                    for (long k = 0; k < 2000000; ++k)
                        spin = spin + k;
                    ++ran;
                });
                ++ran;
            });
    }
    EXPECT_EQ(ran.load(), 6);
    EXPECT_EQ(backgroundWorkRunning(), 0);
}
