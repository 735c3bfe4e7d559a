#include "Recorder.h"

#include "engine/core/Task.h"

#include <gtest/gtest.h>

using namespace engine;

namespace {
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
    ASSERT_TRUE(rt->stepUntil([&] { return t.isDone(); }, 1000000));
    EXPECT_NE(ranOn, mainThread);
    EXPECT_EQ(t.result(), 5);
}

TEST(Tasks, ErrorsAreRethrownToTheAwaiter) {
    auto rt = testing_support::makeRuntime();
    TaskSource<void> source;
    Task<void> t = source.task();
    source.setError(std::make_exception_ptr(std::runtime_error("save failed")));
    rt->step();
    ASSERT_TRUE(t.isDone());
    EXPECT_THROW(t.result(), std::runtime_error);
}
