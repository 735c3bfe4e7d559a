// Frame time of the start-up scene (loading screen up, fills part way) rendered off-screen at
// 1280×720, against a frame that only clears the screen. Prints the ratio; checks that every
// frame was rendered and that the loading screen stayed up.
#include "app/ui/LoadSceneManager.h"
#include "bench/BenchRatio.h"
#include "engine/core/Runtime.h"
#include "engine/platform/ApplicationOverride.h"
#include "engine/render/Camera.h"
#include "engine/render/RenderSystem.h"
#include "scenes/Scenes.h"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

// Members are built in this order and destroyed in reverse, so the runtime outlives the renderer
// attached to it. The folders are redirected in the constructor body, before a benchmark registers
// or loads its scene.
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
    // Detaching happens while the runtime and the renderer both still exist.
    ~Offscreen() { render.detach(); }
    void run(benchmark::State& state) {
        // Three untimed steps take the first-frame work. The frame count is read after them, so it
        // covers the timed loop alone.
        runtime.step(3);
        const auto before = render.framesDrawn();
        long frames = 0;
        for (auto _ : state) {
            runtime.step();
            render.finish();
            ++frames;
        }
        // Equality catches a step that drew nothing as well as one that drew twice.
        bench::check(long(render.framesDrawn() - before) == frames,
                     "not every step rendered a frame");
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
    // The static pointer is dereferenced without a test, so the scene must be loaded before this
    // line.
    auto& m = *varnelar::LoadSceneManager::loadSceneManager;
    m.ScreenLoad()->setActive(true);
    m.objectLoader()->setActive(true);
    // Fixed fill amounts, 0.4 and 0.7, give both images a partly filled shape to draw.
    m.loadImage()->setFillAmount(0.4f);
    m.DummImage()->setFillAmount(0.7f);
    o.run(state);
    // This is checked after the loop because the steps themselves could have changed the scene or
    // hidden the screen.
    bench::check(m.ScreenLoad()->isActiveInTree() &&
                     o.runtime.scenes().activeScene().name() == varnelar::scenes::StartupName,
                 "the start-up scene's loading screen was not up while timed");
}

} // namespace

BENCHMARK(BM_ClearOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StartupScene)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    return bench::runAll(argc, argv, [](const bench::RatioReporter& r) {
        bench::printRatio(r, "start-up scene frame / clear-only frame at 1280x720 (us)",
                          "BM_StartupScene", "BM_ClearOnly");
    });
}
