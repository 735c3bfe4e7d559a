// One frame with 10,000 every-frame components and 10,000 routines waiting for the next frame,
// against a plain loop that does the same work: it calls each object's per-frame hook and does
// each routine's work in line. Checks that every component's hook and every routine ran once per
// frame, and that such a frame allocates nothing.
//
// Beside it, for reference: the same loop with the hook folded into it by the compiler (what the
// plain loop measured before its hook was kept a call; earlier rounds' ratios are against it),
// and bare coroutines resumed from an array with no scheduler (what the language's own
// mechanism costs for the routines).
#include "bench/BenchRatio.h"
#include "engine/core/Event.h"
#include "engine/core/Runtime.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <coroutine>
#include <cstdlib>
#include <exception>
#include <new>

// Every allocation of the process is counted, so the benchmark can tell that a frame made none.
namespace {
std::atomic<long> g_allocations{0};
}
void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// GCC takes the malloc inside the replaced operator new for a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop

using namespace engine;

namespace {

constexpr int Count = 10000;

void work(long& counter) {
    benchmark::DoNotOptimize(++counter);
}

class Ticker : public BehaviourComponent<Ticker> {
public:
    long counter = 0;
    Routine loop() {
        for (;;) {
            co_await wait::nextFrame();
            work(counter);
        }
    }

protected:
    void onFrame() override { work(counter); }
};

long total(const std::vector<Ticker*>& tickers) {
    long sum = 0;
    for (auto* t : tickers)
        sum += t->counter;
    return sum;
}

void BM_EngineFrame(benchmark::State& state) {
    Runtime rt(std::make_unique<ManualClock>());
    rt.scenes().registerScene("Bench", 0, [](Scene& s) {
        for (int i = 0; i < Count; ++i)
            s.createObject("t").add<Ticker>();
    });
    rt.scenes().loadSceneNow(0);
    // Routines start once the scene is live: while its builder runs, its objects are inactive.
    auto tickers = rt.scenes().findAll<Ticker>();
    for (auto* t : tickers)
        bench::check(static_cast<bool>(t->startRoutine(t->loop())), "a routine did not start");
    rt.step(); // first frame: beforeFirstFrame, and the routines' first wait
    const long before = total(tickers);
    long frames = 0;
    // A subscriber list raised each frame, as the renderer's and the tracker's are.
    Event<int> perFrameEvent;
    long raised = 0;
    for (int i = 0; i < 3; ++i)
        perFrameEvent.add([&raised](int n) { raised += n; });
    const int hook = rt.addHook(Stage::Animation, [&] { perFrameEvent.raise(1); });
    const long allocationsBefore = g_allocations.load();
    rt.step(3);
    const long perFrame = (g_allocations.load() - allocationsBefore) / 3;
    bench::check(perFrame == 0, "a frame allocated " + std::to_string(perFrame) + " times");
    bench::check(raised == 9, "the per-frame event did not reach its subscribers");
    rt.removeHook(hook);
    frames += 3;
    for (auto _ : state) {
        rt.step();
        ++frames;
    }
    bench::check(tickers.size() == std::size_t(Count), "not every component was created");
    bench::check(total(tickers) - before == frames * Count * 2,
                 "not every hook and routine ran once a frame (" +
                     std::to_string(total(tickers) - before) + " calls in " +
                     std::to_string(frames) + " frames)");
    state.SetItemsProcessed(state.iterations() * Count * 2);
}

// A component's hook is never inlined into the engine's loop (the engine calls hooks of types
// it does not know); the plain loop's hook is a call too (with one type, the compiler makes it a
// direct one).
struct PlainTicker {
    long counter = 0;
    virtual ~PlainTicker() = default;
    [[gnu::noinline]] virtual void onFrame() { work(counter); }
};

// Each ticker once through its hook and once for its routine's work.
template <class Ticker> long plainTotal(const std::vector<std::unique_ptr<Ticker>>& tickers) {
    long sum = 0;
    for (auto& t : tickers)
        sum += t->counter;
    return sum;
}

// The same frame without an engine: every ticker's hook, then every ticker's routine work.
template <class Ticker> void plainFrames(benchmark::State& state, const std::string& name) {
    std::vector<std::unique_ptr<Ticker>> tickers;
    for (int i = 0; i < Count; ++i)
        tickers.push_back(std::make_unique<Ticker>());
    long frames = 0;
    for (auto _ : state) {
        for (auto& t : tickers)
            t->onFrame();
        for (auto& t : tickers)
            work(t->counter);
        ++frames;
    }
    bench::check(plainTotal(tickers) == frames * Count * 2, "the " + name + " skipped calls");
    state.SetItemsProcessed(state.iterations() * Count * 2);
}

void BM_PlainLoop(benchmark::State& state) {
    plainFrames<PlainTicker>(state, "plain loop");
}

struct InlinedTicker {
    long counter = 0;
    virtual ~InlinedTicker() = default;
    virtual void onFrame() { work(counter); } // one type, so the compiler inlines it
};

void BM_InlinedLoop(benchmark::State& state) {
    plainFrames<InlinedTicker>(state, "inlined loop");
}

// The least a routine can cost: a coroutine with an empty promise, resumed from an array.
struct BareRoutine {
    struct promise_type {
        BareRoutine get_return_object() {
            return {std::coroutine_handle<promise_type>::from_promise(*this)};
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
    };
    std::coroutine_handle<promise_type> handle;
};

struct BareTicker : PlainTicker {
    BareRoutine loop() {
        for (;;) {
            co_await std::suspend_always{};
            work(counter);
        }
    }
};

void BM_BareCoroutines(benchmark::State& state) {
    std::vector<std::unique_ptr<PlainTicker>> tickers;
    std::vector<std::coroutine_handle<>> routines;
    for (int i = 0; i < Count; ++i)
        tickers.push_back(std::make_unique<BareTicker>());
    for (auto& t : tickers) {
        auto h = static_cast<BareTicker&>(*t).loop().handle;
        h.resume(); // to its first wait
        routines.push_back(h);
    }
    long frames = 0;
    for (auto _ : state) {
        for (auto& t : tickers)
            t->onFrame();
        for (auto h : routines)
            h.resume();
        ++frames;
    }
    bench::check(plainTotal(tickers) == frames * Count * 2, "the bare routines skipped calls");
    for (auto h : routines)
        h.destroy();
    state.SetItemsProcessed(state.iterations() * Count * 2);
}

} // namespace

BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InlinedLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareCoroutines)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    return bench::runAll(argc, argv, [](const bench::RatioReporter& r) {
        bench::printRatio(r, "engine frame / plain loop, 10,000 components and routines (us)",
                          "BM_EngineFrame", "BM_PlainLoop");
        bench::printRatio(r, "engine frame / loop with the hook inlined (us)", "BM_EngineFrame",
                          "BM_InlinedLoop");
        bench::printRatio(r, "engine frame / bare coroutines, no scheduler (us)", "BM_EngineFrame",
                          "BM_BareCoroutines");
    });
}
