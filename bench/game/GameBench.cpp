// Frame time of the feeding game drawn off-screen at 540x960: 200 food items floating in the
// water (each a physics body, a mesh and a candidate of the fish's nearest-item search) against
// the same water empty. Each frame waits for the GPU. Prints the ratio; fails when the items were
// not there or the fish did not run.
#include "../BenchRatio.h"
#include "app/game/Food.h"
#include "app/game/FoodChecker.h"
#include "app/game/FoodSpawner.h"
#include "engine/core/Runtime.h"
#include "engine/physics/Physics.h"
#include "engine/platform/ApplicationOverride.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/Screen.h"
#include "engine/storage/Preferences.h"
#include "scenes/GameScene.h"
#include "scenes/Scenes.h"

#include <filesystem>
#include <map>
#include <string>

using namespace varnelar;
using VarnelStudio::Tools::Food;
using VarnelStudio::Tools::FoodChecker;
using VarnelStudio::Tools::FoodSpawner;

namespace {

constexpr int Items = 200;

struct Game {
    std::string dir = std::filesystem::temp_directory_path() / "varnelar-game-bench";
    engine::ApplicationOverride folders;
    engine::Runtime runtime{std::make_unique<engine::ManualClock>()};
    engine::RenderSystem render{engine::RenderSettings{
        .backend = engine::RenderBackend::Headless, .width = 540, .height = 960}};

    explicit Game(int items) {
        folders.persistentDataFolder(dir).platform(engine::Platform::Android);
        engine::Preferences::reopen();
        engine::Screen::setResolution(540, 960);
        render.attach(runtime);
        scenes::registerAll(runtime.scenes(), Deployment{});
        runtime.scenes().loadSceneNow(scenes::GameName);
        runtime.step();
        // A grid through the water, away from the fish's first reach.
        auto* spawner = runtime.scenes().findFirst<FoodSpawner>();
        for (int i = 0; i < items && spawner; ++i) {
            spawner->touchPos({-2.0f + 0.5f * static_cast<float>(i % 9),
                               -1.0f + 0.45f * static_cast<float>(i / 9 % 8),
                               0.5f + 0.8f * static_cast<float>(i / 72)});
            spawner->Spawn();
        }
        step();
    }
    ~Game() {
        render.detach();
        engine::Preferences::close();
    }
    void step() {
        runtime.step();
        render.finish();
    }
    int food() const {
        return static_cast<int>(
            const_cast<engine::Runtime&>(runtime).scenes().findAll<Food>().size());
    }
};

int foodAtEnd = -1; // of the run with items
bool fishRan = true;

void run(benchmark::State& state, int items) {
    Game game(items);
    if (game.food() < items) {
        state.SkipWithError("the food items were not spawned");
        return;
    }
    for (auto _ : state)
        game.step();
    if (items > 0) foodAtEnd = game.food();
    auto* fish = game.runtime.scenes().findFirst<FoodChecker>();
    fishRan = fishRan && fish && engine::Physics::worldCount() >= 1 &&
              game.runtime.time().frameNumber >= 2 + static_cast<int>(state.iterations());
}

void BM_EmptyWater(benchmark::State& state) {
    run(state, 0);
}
void BM_FoodInTheWater(benchmark::State& state) {
    run(state, Items);
}

BENCHMARK(BM_EmptyWater)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FoodInTheWater)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return bench::runAll(argc, argv, [](const bench::RatioReporter& r) {
        bench::printRatio(r, "frame with 200 food items / empty water", "BM_FoodInTheWater",
                          "BM_EmptyWater");
        bench::check(fishRan, "the game scene ran with its fish and a physics world");
        // The fish eats a few during the run; most must still be there.
        bench::check(foodAtEnd >= Items - 50,
                     "food items still in the water: " + std::to_string(foodAtEnd));
    });
}
