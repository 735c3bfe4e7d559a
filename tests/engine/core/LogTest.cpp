#include "engine/core/Log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace engine;

namespace {
struct QuietLog {
    QuietLog() { Log::setEcho(false); }
    ~QuietLog() { Log::setEcho(true); }
};
} // namespace

// Workers (a recorder, a gallery, a tracker) log while the main thread makes and drops
// captures: a capture must never be written after it is gone, nor read while being written.
TEST(Log, CapturesComeAndGoWhileOtherThreadsLog) {
    QuietLog quiet;
    std::atomic<bool> stop{false};
    std::atomic<int> logged{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w)
        workers.emplace_back([&, w] {
            while (!stop) {
                Log::info("worker " + std::to_string(w) + " line");
                ++logged;
            }
        });
    while (logged < 50)
        std::this_thread::yield();
    int seen = 0;
    for (int i = 0; i < 300; ++i) {
        LogCapture capture;
        Log::info("main " + std::to_string(i));
        EXPECT_TRUE(capture.contains("main " + std::to_string(i)));
        seen += static_cast<int>(capture.lines().size());
        if (i % 7 == 0) capture.clear();
    }
    stop = true;
    for (auto& t : workers)
        t.join();
    EXPECT_GE(seen, 300);
}

// Every line of every thread reaches a capture, each whole.
TEST(Log, NoLineIsLostOrTornAcrossThreads) {
    QuietLog quiet;
    LogCapture capture;
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([w] {
            for (int i = 0; i < 500; ++i)
                (i % 2 ? Log::warning : Log::info)(std::string(40, char('a' + w)));
        });
    for (auto& t : workers)
        t.join();
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2000u);
    int perWorker[4] = {};
    for (auto& l : lines) {
        ASSERT_EQ(l.text.size(), 40u);
        ASSERT_EQ(l.text.find_first_not_of(l.text[0]), std::string::npos);
        ++perWorker[l.text[0] - 'a'];
    }
    for (int n : perWorker)
        EXPECT_EQ(n, 500);
    EXPECT_EQ(capture.warnings().size(), 1000u);
}

// Once removeSink returns on one thread, the sink is not running on another: what it uses may
// be freed at once.
TEST(Log, RemovalWaitsForACallInFlight) {
    QuietLog quiet;
    for (int round = 0; round < 50; ++round) {
        auto counter = std::make_unique<std::atomic<int>>(0);
        std::atomic<bool> entered{false};
        const int token = Log::addSink([&entered, c = counter.get()](const LogLine&) {
            entered = true;
            for (int i = 0; i < 100000; ++i)
                c->fetch_add(1, std::memory_order_relaxed);
        });
        std::thread logger([] { Log::info("in flight"); });
        while (!entered)
            std::this_thread::yield();
        Log::removeSink(token);
        const int after = counter->load();
        EXPECT_EQ(after, 100000) << "removeSink returned while the sink was still running";
        counter.reset();
        logger.join();
    }
}

// A sink may log and remove sinks, itself included, from inside a call.
TEST(Log, ASinkMayLogAndRemoveItself) {
    QuietLog quiet;
    LogCapture capture;
    int calls = 0;
    int token = 0;
    token = Log::addSink([&](const LogLine& line) {
        ++calls;
        if (line.text == "first") {
            Log::info("from the sink");
            Log::removeSink(token);
        }
    });
    Log::info("first");
    Log::info("second");
    EXPECT_EQ(calls, 2) << "'first' and the line it logged, then nothing";
    EXPECT_EQ(capture.texts(), (std::vector<std::string>{"first", "from the sink", "second"}));
}
