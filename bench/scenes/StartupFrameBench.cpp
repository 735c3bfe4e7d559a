// Frame time of the start-up scene (loading screen up, fills part way) rendered off-screen at
// 1280×720, against a frame that only clears the screen.
#include "app/ui/LoadSceneManager.h"
#include "engine/core/Runtime.h"
#include "engine/platform/ApplicationOverride.h"
#include "engine/render/Camera.h"
#include "engine/render/RenderSystem.h"
#include "scenes/Scenes.h"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

struct Offscreen {
    engine::ApplicationOverride folders;
    engine::Runtime runtime{std::make_unique<engine::ManualClock>()};
    engine::RenderSystem render{
        {.backend = engine::RenderBackend::Headless, .width = 1280, .height = 720}};
    Offscreen() {
        auto dir = std::filesystem::temp_directory_path() / "varnelar-bench-frame";
        folders.persistentDataFolder((dir / "data").string())
            .applicationDataFolder((dir / "app").string());
        render.attach(runtime);
    }
    ~Offscreen() { render.detach(); }
    void run(benchmark::State& state) {
        runtime.step(3);
        for (auto _ : state) {
            runtime.step();
            render.finish();
        }
    }
};

void BM_ClearOnly(benchmark::State& state) {
    Offscreen o;
    o.runtime.scenes().registerScene(
        "Clear", 0, [](engine::Scene& s) { s.createObject("Camera").add<engine::Camera>(); });
    o.runtime.scenes().loadSceneNow(0);
    o.run(state);
}

void BM_StartupScene(benchmark::State& state) {
    Offscreen o;
    varnelar::scenes::registerAll(o.runtime.scenes(), varnelar::Deployment{});
    o.runtime.scenes().loadSceneNow(0);
    auto& m = *varnelar::LoadSceneManager::loadSceneManager;
    m.ScreenLoad()->setActive(true);
    m.objectLoader()->setActive(true);
    m.loadImage()->setFillAmount(0.4f);
    m.DummImage()->setFillAmount(0.7f);
    o.run(state);
}

} // namespace

BENCHMARK(BM_ClearOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StartupScene)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
