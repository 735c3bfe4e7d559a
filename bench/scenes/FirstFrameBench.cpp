// Time to the first drawn frame of a scene, from asking for it: the AR scene (the AR camera,
// every screen of the AR UI and the 360° viewer's rig built, its panoramas not yet made) against
// the start-up scene. Rendered off-screen at 540x960; prints the ratio, which should stay under
// 1.5, and checks that the viewer's panoramas were not made before that frame.
#include "app/ar/ARCamObject.h"
#include "bench/BenchRatio.h"
#include "engine/core/Runtime.h"
#include "engine/platform/ApplicationOverride.h"
#include "engine/render/RenderSystem.h"
#include "scenes/ArScene.h"
#include "scenes/Panorama.h"
#include "scenes/Scenes.h"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

struct Offscreen {
    engine::ApplicationOverride folders;
    engine::Runtime runtime{std::make_unique<engine::ManualClock>()};
    engine::RenderSystem render{
        {.backend = engine::RenderBackend::Headless, .width = 540, .height = 960}};
    Offscreen() {
        auto dir = std::filesystem::temp_directory_path() / "varnelar-bench-first-frame";
        folders.persistentDataFolder((dir / "data").string())
            .applicationDataFolder((dir / "app").string());
        render.attach(runtime);
        varnelar::scenes::registerAll(runtime.scenes(), varnelar::Deployment{});
        // The start-up scene leaves the kept-across-scenes objects, as in a run.
        runtime.scenes().loadSceneNow(0);
        runtime.step(2);
    }
    ~Offscreen() { render.detach(); }
    void firstFrames(benchmark::State& state, const char* scene) {
        for (auto _ : state) {
            runtime.scenes().loadSceneNow(scene);
            runtime.step();
            render.finish();
        }
    }
};

void BM_StartupFirstFrame(benchmark::State& state) {
    Offscreen o;
    o.firstFrames(state, varnelar::scenes::StartupName);
}

void BM_ArSceneFirstFrame(benchmark::State& state) {
    Offscreen o;
    o.firstFrames(state, varnelar::scenes::ArName);
    auto* ar = varnelar::ARCamObject::instance.get();
    auto* panoramas = ar ? ar->sceneObject().get<varnelar::StationPanoramas>() : nullptr;
    bench::check(panoramas && panoramas->sources().empty(),
                 "the AR scene made its panoramas before the viewer was entered");
}

} // namespace

BENCHMARK(BM_StartupFirstFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArSceneFirstFrame)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return bench::runAll(argc, argv, [](const bench::RatioReporter& r) {
        bench::printRatio(r, "AR scene first frame / start-up scene first frame at 540x960 (ms)",
                          "BM_ArSceneFirstFrame", "BM_StartupFirstFrame");
    });
}
