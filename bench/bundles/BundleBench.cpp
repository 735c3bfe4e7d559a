// Content bundles, each figure a ratio against a baseline measured in the same run:
//   1. loading a sample bundle through the engine (parse, decode, objects) vs tinygltf's parse
//      (with its own image decoding) of the same bytes;
//   2. cloning content from a pooled copy vs loading the bundle again;
//   3. the longest main-thread frame while the six sample bundles load asynchronously, against
//      an idle frame (and against loading them in one frame, for contrast), off-screen 1280x720;
//   4. resident memory after releasing everything vs before loading;
//   5. decoding one rock (66k triangles) Draco-compressed, meshopt-compressed and quantized vs
//      the same rock plain: parse (with the decompression) and the template's import.
#include "engine/bundles/Bundle.h"
#include "engine/bundles/BundleRequest.h"
#include "engine/core/Runtime.h"
#include "engine/render/Camera.h"
#include "engine/render/Light.h"
#include "engine/render/MeshView.h"
#include "engine/render/RenderSystem.h"
#include "tools/SampleContent.h"

#include "tests/engine/bundles/CompressedGlb.h"

#include <benchmark/benchmark.h>
#include <tiny_gltf.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

using namespace engine;

namespace {

struct Sample {
    std::string name;
    std::string bytes;
};

const std::vector<Sample>& samples() {
    static const std::vector<Sample> all = [] {
        using tools::SampleModel;
        const std::pair<const char*, SampleModel> list[] = {
            {"varnelar_tidegrid", SampleModel::Fish},
            {"varnelar_tidegrid_vr", SampleModel::ReefScene},
            {"varnelar_sampletidegrid", SampleModel::Coral},
            {"varnelar_sampletidegrid_vr", SampleModel::CoralGarden},
            {"varnelar_orbitdeck", SampleModel::Shell},
            {"varnelar_reefcards", SampleModel::Fish}};
        std::vector<Sample> out;
        std::uint32_t seed = 1;
        for (auto& [name, model] : list)
            out.push_back({name, tools::sampleBundle(name, model, seed++)});
        return out;
    }();
    return all;
}

std::span<const std::uint8_t> span(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

double residentMb() {
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void BM_TinygltfParse(benchmark::State& state) {
    const auto& s = samples()[std::size_t(state.range(0))];
    for (auto _ : state) {
        tinygltf::Model model;
        tinygltf::TinyGLTF loader;
        std::string err, warn;
        if (!loader.LoadBinaryFromMemory(&model, &err, &warn,
                                         reinterpret_cast<const unsigned char*>(s.bytes.data()),
                                         unsigned(s.bytes.size())))
            state.SkipWithError(err.c_str());
        benchmark::DoNotOptimize(model.nodes.size());
    }
}

void BM_EngineLoad(benchmark::State& state) {
    Runtime runtime(std::make_unique<ManualClock>());
    const auto& s = samples()[std::size_t(state.range(0))];
    for (auto _ : state) {
        auto bundle = Bundle::fromBytes(span(s.bytes), s.name);
        SceneObject* t = bundle ? bundle->loadTemplate(s.name) : nullptr;
        if (!t) state.SkipWithError("the engine refused a sample bundle");
        SceneObject& copy = instantiate(*t);
        runtime.destroyNow(copy);
    }
}

void BM_CloneFromPool(benchmark::State& state) {
    Runtime runtime(std::make_unique<ManualClock>());
    const auto& s = samples()[std::size_t(state.range(0))];
    auto bundle = Bundle::fromBytes(span(s.bytes), s.name);
    SceneObject& pooled = instantiate(*bundle->loadTemplate(s.name));
    pooled.setActive(false);
    for (auto _ : state) {
        SceneObject& copy = instantiate(pooled);
        benchmark::DoNotOptimize(copy.children().size());
        runtime.destroyNow(copy);
    }
}

const char* const RockNames[] = {"plain", "quantized", "Draco", "meshopt"};

const std::string& rock(int encoding) {
    static const std::vector<std::string> all = [] {
        std::vector<std::string> out;
        for (auto e : {bundletest::RockEncoding::Plain, bundletest::RockEncoding::Quantized,
                       bundletest::RockEncoding::Draco, bundletest::RockEncoding::Meshopt})
            out.push_back(bundletest::rockGlb(e, 128));
        return out;
    }();
    return all[std::size_t(encoding)];
}

void BM_DecodeRock(benchmark::State& state) {
    const std::string& bytes = rock(int(state.range(0)));
    for (auto _ : state) {
        std::string error;
        auto bundle = Bundle::fromBytes(span(bytes), "rock", &error);
        SceneObject* t = bundle ? bundle->loadTemplate("rock", &error) : nullptr;
        if (!t) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(t);
    }
    state.counters["bytes"] = double(bytes.size());
}

BENCHMARK(BM_DecodeRock)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TinygltfParse)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineLoad)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CloneFromPool)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> times; // "BM_x/3" -> ms
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
            if (!run.error_occurred &&
                (run.aggregate_name.empty() || run.aggregate_name == "median"))
                times[run.run_name.function_name + "/" + run.run_name.args] =
                    run.GetAdjustedRealTime();
    }
};

struct Stage3d {
    Runtime runtime{std::make_unique<ManualClock>()};
    RenderSystem render{settings()};
    static RenderSettings settings() {
        RenderSettings s;
        s.backend = RenderBackend::Headless;
        s.width = 1280;
        s.height = 720;
        return s;
    }
    Stage3d() {
        render.attach(runtime);
        auto& cam = SceneObject::create("Camera");
        cam.transform().setPosition({0, 0.3f, -0.8f});
        cam.transform().lookAt({0, 0.05f, 0});
        cam.add<Camera>().setBackgroundColor(Color(0.1f, 0.2f, 0.3f));
        SceneObject::create("Sun").add<Light>().transform().setEuler({50, -30, 0});
    }
    double frame() {
        const auto start = Clock::now();
        runtime.step();
        render.finish();
        return msSince(start);
    }
};

void frameSpikes() {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / "varnelar-bundle-bench";
    std::filesystem::create_directories(dir);
    for (auto& s : samples())
        std::ofstream(dir / s.name, std::ios::binary)
            .write(s.bytes.data(), std::streamsize(s.bytes.size()));

    Stage3d stage;
    {
        // The driver compiles its mipmap and shader variants on first use (over 100 ms for the
        // first textures with a software renderer); an app has drawn textured, lit things before
        // its first bundle, so this run draws one first too.
        auto& s = samples()[0];
        auto b = Bundle::fromBytes(span(s.bytes), s.name);
        SceneObject& warm = instantiate(*b->loadTemplate(s.name));
        stage.frame();
        stage.runtime.destroyNow(warm);
    }
    for (int i = 0; i < 10; ++i)
        stage.frame();
    std::vector<double> idle;
    for (int i = 0; i < 120; ++i)
        idle.push_back(stage.frame());
    std::sort(idle.begin(), idle.end());
    const double idleMedian = idle[idle.size() / 2], idleMax = idle.back();

    // First entry: six requests at once, each loading its template when its bundle is there.
    std::vector<std::unique_ptr<BundleRequest>> requests;
    for (auto& s : samples())
        requests.push_back(BundleRequest::get("file://" + (dir / s.name).string()));
    std::vector<std::shared_ptr<TemplateLoad>> loads(requests.size());
    std::vector<bool> placed(requests.size(), false);
    std::vector<std::shared_ptr<Bundle>> bundles(requests.size());
    double longest = 0;
    int frames = 0, done = 0;
    const auto start = Clock::now();
    std::vector<double> loading;
    while (done < int(requests.size()) && frames < 100000) {
        loading.push_back(stage.frame());
        longest = std::max(longest, loading.back());
        ++frames;
        for (std::size_t i = 0; i < requests.size(); ++i) {
            if (!loads[i] && requests[i]->isDone()) {
                bundles[i] = requests[i]->bundle();
                if (!bundles[i]) {
                    std::printf("load failed: %s\n", requests[i]->error().c_str());
                    return;
                }
                loads[i] = bundles[i]->loadTemplateAsync(samples()[i].name);
            }
            if (loads[i] && loads[i]->isDone() && !placed[i]) {
                placed[i] = true;
                ++done;
                if (!loads[i]->object())
                    return (void)std::printf("load failed: %s\n", loads[i]->error().c_str());
                // Placed hidden, as content waits on its marker until it is found.
                instantiate(*loads[i]->object()).setActive(false);
            }
        }
        if (done < int(requests.size())) std::this_thread::yield();
    }
    const double total = msSince(start);
    if (std::getenv("BUNDLE_BENCH_FRAMES"))
        for (double ms : loading)
            std::printf("  frame %.2f ms\n", ms);
    std::printf("six bundles async: %d frames, %.1f ms in all; longest frame %.2f ms = %.2f x the "
                "median idle frame (%.2f ms; idle max %.2f ms)\n",
                frames, total, longest, longest / idleMedian, idleMedian, idleMax);

    // For contrast: the same six read and decoded inside one frame.
    for (auto& b : bundles)
        b->unload();
    const auto syncStart = Clock::now();
    double uploads = 0;
    for (auto& s : samples()) {
        auto b = Bundle::fromBytes(span(s.bytes), s.name);
        SceneObject& copy = instantiate(*b->loadTemplate(s.name));
        copy.setActive(false);
        const auto uploadStart = Clock::now();
        for (auto* view : copy.findAllInTree<MeshView>(true)) {
            stage.render.upload(*view->mesh());
            for (auto& m : view->commonMaterials())
                for (auto property : {Material::MainTex, Material::BumpMap, Material::EmissionMap})
                    if (auto t = m->texture(property)) stage.render.upload(*t);
        }
        stage.render.finish();
        uploads += msSince(uploadStart);
        b->unload();
    }
    const double syncFrame = msSince(syncStart) + stage.frame();
    std::printf("six bundles in one frame (for contrast): %.2f ms = %.1f x the median idle frame, "
                "%.2f ms of it uploads\n",
                syncFrame, syncFrame / idleMedian, uploads);
    while (Bundle::decoding() > 0)
        stage.frame();
    std::filesystem::remove_all(dir);
}

void memory() {
    Stage3d stage;
    stage.frame();
    releaseUnusedAssets();
    const double before = residentMb();
    const AssetCounts baseline = releaseUnusedAssets();
    {
        std::vector<std::shared_ptr<Bundle>> bundles;
        std::vector<SceneObject*> copies;
        for (auto& s : samples()) {
            bundles.push_back(Bundle::fromBytes(span(s.bytes), s.name));
            copies.push_back(&instantiate(*bundles.back()->loadTemplate(s.name)));
            copies.push_back(&instantiate(*copies.back()));
        }
        stage.frame(); // GPU copies made
        const double loaded = residentMb();
        const AssetCounts live = releaseUnusedAssets();
        for (auto* c : copies)
            destroy(*c);
        for (auto& b : bundles)
            b->unload();
        stage.frame();
        std::printf("memory: %.1f MB before loading, %.1f MB with six bundles and 12 copies "
                    "(%d meshes, %d textures alive)\n",
                    before, loaded, live.meshes - baseline.meshes,
                    live.textures - baseline.textures);
    }
    const AssetCounts after = releaseUnusedAssets();
    stage.frame();
    const double released = residentMb();
    std::printf("memory after releasing everything: %.1f MB = %.3f x before loading (%d meshes, "
                "%d textures left over)\n",
                released, released / before, after.meshes - baseline.meshes,
                after.textures - baseline.textures);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (int i = 0; i < 6; ++i) {
        std::string arg = "/"; // appended, as GCC 12 warns falsely on "literal" + string
        arg += std::to_string(i);
        const double parse = reporter.times["BM_TinygltfParse" + arg];
        const double load = reporter.times["BM_EngineLoad" + arg];
        const double clone = reporter.times["BM_CloneFromPool" + arg];
        if (parse > 0 && load > 0 && clone > 0)
            std::printf("%-28s engine load / tinygltf parse %.2f (%.2f vs %.2f ms); load / clone "
                        "from pool %.0f (clone %.3f ms)\n",
                        samples()[std::size_t(i)].name.c_str(), load / parse, load, parse,
                        load / clone, clone);
    }
    const double plainRock = reporter.times["BM_DecodeRock/0"];
    for (int e = 1; e < 4 && plainRock > 0; ++e) {
        std::string arg = "BM_DecodeRock/";
        arg += std::to_string(e);
        std::printf("rock %-9s decode / plain %.2f (%.2f vs %.2f ms), file %.2f of plain's\n",
                    RockNames[e], reporter.times[arg] / plainRock, reporter.times[arg], plainRock,
                    double(rock(e).size()) / double(rock(0).size()));
    }
    frameSpikes();
    memory();
    benchmark::Shutdown();
}
