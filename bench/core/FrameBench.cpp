// One frame with 10,000 every-frame components and 10,000 routines waiting for the next frame,
// against a plain loop that calls the same work directly.
#include "engine/core/Runtime.h"

#include <benchmark/benchmark.h>

using namespace engine;

namespace {

constexpr int Count = 10000;
int g_sink = 0;

void work(int& counter) {
    benchmark::DoNotOptimize(++counter);
}

class Ticker : public Behaviour<Ticker> {
public:
    int counter = 0;
    Routine loop() {
        for (;;) {
            co_await wait::nextFrame();
            work(counter);
        }
    }

protected:
    void onFrame() override { work(counter); }
};

void BM_EngineFrame(benchmark::State& state) {
    Runtime rt(std::make_unique<ManualClock>());
    rt.scenes().registerScene("Bench", 0, [](Scene& s) {
        for (int i = 0; i < Count; ++i) {
            auto& t = s.createObject("t").add<Ticker>();
            t.startRoutine(t.loop());
        }
    });
    rt.scenes().loadSceneNow(0);
    rt.step(); // first frame runs start()
    for (auto _ : state)
        rt.step();
    state.SetItemsProcessed(state.iterations() * Count * 2);
}

struct PlainTicker {
    int counter = 0;
    virtual ~PlainTicker() = default;
    virtual void onFrame() { work(counter); }
};

void BM_PlainLoop(benchmark::State& state) {
    std::vector<std::unique_ptr<PlainTicker>> tickers;
    for (int i = 0; i < Count; ++i)
        tickers.push_back(std::make_unique<PlainTicker>());
    for (auto _ : state) {
        for (auto& t : tickers)
            t->onFrame();
        for (auto& t : tickers)
            work(t->counter);
    }
    state.SetItemsProcessed(state.iterations() * Count * 2);
    g_sink += tickers[0]->counter;
}

} // namespace

BENCHMARK(BM_PlainLoop);
BENCHMARK(BM_EngineFrame);
BENCHMARK_MAIN();
