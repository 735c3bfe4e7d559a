// Content bundles, each figure a ratio against a baseline measured in the same run:
//   1. loading a sample bundle through the engine (parse, decode, objects) vs tinygltf's parse
//      (with its own image decoding) of the same bytes;
//   2. cloning content from a pooled copy vs loading the bundle again;
//   3. the longest main-thread frame while the six sample bundles load asynchronously, against
//      an idle frame (and against loading them in one frame, for contrast), off-screen 1280x720;
//   4. resident memory after releasing everything vs before loading;
//   5. a 50 MB bundle read from its file onto a page: the time until a frame shows it and the
//      longest main-thread frame meanwhile, against tinygltf's parse of the same file (and the
//      longest frame against 50 ms);
//   6. decoding one rock (66k triangles) Draco-compressed, meshopt-compressed and quantized vs
//      the same rock plain: parse (with the decompression) and the template's import.
// Checks what was loaded: every template holds the triangles its file gives the template's node
// tree (counted by tinygltf), copies hold what they were copied from, all six asynchronous loads
// end with their objects, and nothing is left over after the release.
#include "bench/BenchRatio.h"
#include "engine/bundles/Bundle.h"
#include "engine/bundles/BundleRequest.h"
#include "engine/core/Runtime.h"
#include "engine/render/Camera.h"
#include "engine/render/Light.h"
#include "engine/render/MeshView.h"
#include "engine/render/RenderSystem.h"
#include "tools/SampleContent.h"
#include "tools/detail/GlbWriter.h"
#include "tools/detail/Mesh.h"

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
#include <random>
#include <thread>

using namespace engine;

namespace {

// The name does double duty: it labels the bundle and is also the name of the node that
// loadTemplate and fileTriangles look up, so the two must stay the same string.
struct Sample {
    std::string name;
    std::string bytes;
};

// Built on the first call and kept for the life of the program, so references into it stay valid.
// The benchmarks call it before their timed loop, which keeps the generation of the bytes out of
// the figures. The order matters: benchmark arguments 0 to 5 and the request arrays in frameSpikes
// are indexes into this list.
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
        // The seed rises by one per entry, so the two Fish bundles are generated with different
        // seeds, 1 and 6.
        std::uint32_t seed = 1;
        for (auto& [name, model] : list)
            out.push_back({name, tools::sampleBundle(name, model, seed++)});
        return out;
    }();
    return all;
}

// A view on the string's own memory, without a copy: the string has to outlive whatever reads the
// span.
std::span<const std::uint8_t> span(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The second field of statm is the resident size in pages, so with 4096-byte pages a value of
// 25600 gives 100 MB. If the file cannot be read, both numbers stay 0 and so does the result.
double residentMb() {
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Triangles of the node named `root` and everything under it, as the file says (tinygltf).
long fileTriangles(const Sample& s) {
    tinygltf::Model model;
    tinygltf::TinyGLTF loader;
    std::string err, warn;
    if (!loader.LoadBinaryFromMemory(&model, &err, &warn,
                                     reinterpret_cast<const unsigned char*>(s.bytes.data()),
                                     unsigned(s.bytes.size())))
        return -1;
    // Walks the tree with an explicit stack instead of recursion. A mesh used by two nodes is
    // counted twice, which matches loadedTriangles, where each view adds its own mesh's triangles.
    long triangles = 0;
    std::vector<int> stack;
    for (std::size_t i = 0; i < model.nodes.size(); ++i)
        if (model.nodes[i].name == s.name) stack.push_back(int(i));
    // -1 stands for both a failed parse and a missing root. checkLoaded asks for a count above 0,
    // so neither can pass as a match.
    if (stack.empty()) return -1;
    while (!stack.empty()) {
        const auto& node = model.nodes[std::size_t(stack.back())];
        stack.pop_back();
        for (int child : node.children)
            stack.push_back(child);
        // A node without a mesh only groups others; its children are already on the stack by now,
        // so skipping it loses nothing.
        if (node.mesh < 0) continue;
        for (const auto& p : model.meshes[std::size_t(node.mesh)].primitives) {
            // An indexed primitive has three indices a triangle, one without indices three
            // positions a triangle: 36 of either make 12 triangles. This holds for triangle lists,
            // not for strips or fans.
            const int accessor = p.indices >= 0 ? p.indices : p.attributes.at("POSITION");
            triangles += long(model.accessors[std::size_t(accessor)].count / 3);
        }
    }
    return triangles;
}

// Triangles of every mesh view under `root` (hidden ones too), as the engine built them.
long loadedTriangles(const SceneObject& root) {
    // The same sum as fileTriangles, taken from the engine's meshes: a part's index list divided
    // by three, added up over the parts of a view's mesh. Views without a mesh add nothing.
    long triangles = 0;
    for (auto* view : root.findAllInTree<MeshView>(true))
        if (const auto& mesh = view->mesh())
            for (int part = 0; part < mesh->partCount(); ++part)
                triangles += long(mesh->triangles(part).size() / 3);
    return triangles;
}

void checkLoaded(const Sample& s, const SceneObject* root, const char* how) {
    // A failed check is recorded and the run goes on; main turns the number of failures into the
    // exit code.
    if (!root) return bench::check(false, s.name + ": " + how + " gave no objects");
    const long expected = fileTriangles(s), got = loadedTriangles(*root);
    // The test for more than 0 keeps an empty file and an empty tree from agreeing with each other
    // at 0 triangles.
    bench::check(expected > 0 && got == expected,
                 s.name + ": " + how + " holds " + std::to_string(got) + " triangles, the file " +
                     std::to_string(expected));
}

void BM_TinygltfParse(benchmark::State& state) {
    const auto& s = samples()[std::size_t(state.range(0))];
    for (auto _ : state) {
        // Model and loader are made anew in each pass, so their allocation and release belong to
        // the measured time, as the bundle's do in BM_EngineLoad.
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

// One pass covers making the bundle from bytes, loading its template, copying that into the scene
// and destroying the copy. The runtime is set up once, outside the timed loop.
void BM_EngineLoad(benchmark::State& state) {
    Runtime runtime(std::make_unique<ManualClock>());
    const auto& s = samples()[std::size_t(state.range(0))];
    bool checked = false;
    for (auto _ : state) {
        auto bundle = Bundle::fromBytes(span(s.bytes), s.name);
        SceneObject* t = bundle ? bundle->loadTemplate(s.name) : nullptr;
        if (!t) {
            bench::check(false, s.name + ": the engine refused a sample bundle");
            state.SkipWithError("the engine refused a sample bundle");
            break;
        }
        SceneObject& copy = copyObject(*t);
        // The check runs on the first pass only and with the timer paused, because fileTriangles
        // parses the whole file again with tinygltf and would drown the figure.
        if (!checked) {
            state.PauseTiming();
            checkLoaded(s, &copy, "a load");
            checked = true;
            state.ResumeTiming();
        }
        // Without this the copies would pile up in the scene from pass to pass and later passes
        // would run beside a growing number of objects.
        runtime.destroyNow(copy);
    }
}

// The bundle is loaded and its template copied once before timing starts. The loop then clones
// that hidden copy, not the template, so a pass holds a clone and its destruction but no parsing
// or decoding.
void BM_CloneFromPool(benchmark::State& state) {
    Runtime runtime(std::make_unique<ManualClock>());
    const auto& s = samples()[std::size_t(state.range(0))];
    auto bundle = Bundle::fromBytes(span(s.bytes), s.name);
    SceneObject& pooled = copyObject(*bundle->loadTemplate(s.name));
    pooled.setActive(false);
    bool checked = false;
    for (auto _ : state) {
        SceneObject& copy = copyObject(pooled);
        benchmark::DoNotOptimize(copy.children().size());
        if (!checked) {
            state.PauseTiming();
            checkLoaded(s, &copy, "a clone from the pool");
            checked = true;
            state.ResumeTiming();
        }
        runtime.destroyNow(copy);
    }
}

// Indexed by the same number as rock() and the argument of BM_DecodeRock, so the order here must
// follow the list of encodings below. Index 0 has to stay the plain one, since main divides by its
// time and size.
const char* const RockNames[] = {"plain", "quantized", "Draco", "meshopt"};

// The first call builds the four encodings together, whichever one is asked for. BM_DecodeRock
// calls it before its loop, so the encoding work is not timed.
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

// Stops at the template: nothing is copied into a scene, so the figure holds the parse with its
// decompression and the template's import, and no cloning.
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

// The ranges are inclusive and follow the lists they index: 0 to 3 for the rocks, 0 to 5 for the
// samples. A longer list needs its range here and the matching loop in main changed too. The unit
// matters as well, because the reporter stores times in the unit set here.
BENCHMARK(BM_DecodeRock)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TinygltfParse)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineLoad)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CloneFromPool)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

// Prints as the console reporter does and also keeps the times by name, so that main can divide
// one benchmark's time by another's after the run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> times; // "BM_x/3" -> ms
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // With repetitions, the single runs and the median share one key. The median is reported
        // after the single runs and overwrites them, so it is what main reads; the other
        // aggregates, such as mean and deviation, are passed over, and so are runs that ended in
        // an error.
        for (const auto& run : runs)
            if (!run.error_occurred &&
                (run.aggregate_name.empty() || run.aggregate_name == "median"))
                times[run.run_name.function_name + "/" + run.run_name.args] =
                    run.GetAdjustedRealTime();
    }
};

// Member order counts: the runtime is built before the renderer that is attached to it, and
// destroyed after it.
struct Stage3d {
    Runtime runtime{std::make_unique<ManualClock>()};
    RenderSystem render{settings()};
    // Static because it is called while the members are still being initialized, before the
    // constructor's body runs.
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
    // One frame's time in milliseconds, from the start of the runtime's step to the return of the
    // renderer's finish(), so the wait for the renderer is part of it.
    double frame() {
        const auto start = Clock::now();
        runtime.step();
        render.finish();
        return msSince(start);
    }
};

// The order of the stages matters: the files are written, the renderer is warmed up, the idle
// frames give the baseline, then come the asynchronous loads and last the load in one frame. The
// baseline must be taken before any bundle content is placed, or it would no longer be an idle
// frame.
void frameSpikes() {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / "varnelar-bundle-bench";
    std::filesystem::create_directories(dir);
    // The stream is a temporary, closed at the end of the statement, so each file is complete
    // before a request reads it.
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
        SceneObject& warm = copyObject(*b->loadTemplate(s.name));
        // The copy must live through a frame to be drawn at all; destroyed before it, it would
        // warm nothing.
        stage.frame();
        stage.runtime.destroyNow(warm);
    }
    // These ten frames are thrown away, so what the warm-up leaves behind does not reach the idle
    // figures.
    for (int i = 0; i < 10; ++i)
        stage.frame();
    std::vector<double> idle;
    for (int i = 0; i < 120; ++i)
        idle.push_back(stage.frame());
    std::sort(idle.begin(), idle.end());
    // Of 120 sorted values the median is taken at index 60, the upper of the two middle ones.
    const double idleMedian = idle[idle.size() / 2], idleMax = idle.back();

    // First entry: six requests at once, each loading its template when its bundle is there.
    std::vector<std::unique_ptr<BundleRequest>> requests;
    for (auto& s : samples())
        requests.push_back(BundleRequest::get("file://" + (dir / s.name).string()));
    // requests, loads, placed and bundles run parallel to samples(): index i means the same bundle
    // in all of them.
    std::vector<std::shared_ptr<TemplateLoad>> loads(requests.size());
    std::vector<bool> placed(requests.size(), false);
    std::vector<std::shared_ptr<Bundle>> bundles(requests.size());
    double longest = 0;
    int frames = 0, done = 0;
    const auto start = Clock::now();
    std::vector<double> loading;
    // The frame limit turns a load that never ends into a failed check after the loop instead of a
    // hang.
    while (done < int(requests.size()) && frames < 100000) {
        // The frame alone goes into the list and the maximum. The starting, checking and copying
        // below happen between frames and show up only in the total.
        loading.push_back(stage.frame());
        longest = std::max(longest, loading.back());
        ++frames;
        for (std::size_t i = 0; i < requests.size(); ++i) {
            // Each index moves forward in steps: request pending, template loading, placed. A
            // non-null load keeps the template from being requested twice.
            if (!loads[i] && requests[i]->isDone()) {
                bundles[i] = requests[i]->bundle();
                if (!bundles[i])
                    return bench::check(false, "async load failed: " + requests[i]->error());
                loads[i] = bundles[i]->loadTemplateAsync(samples()[i].name);
            }
            // The placed flag lets a bundle count towards done once; without it a finished load
            // would be counted again in the next frame and the loop would end early.
            if (loads[i] && loads[i]->isDone() && !placed[i]) {
                placed[i] = true;
                ++done;
                if (!loads[i]->object())
                    return bench::check(false, "async template failed: " + loads[i]->error());
                checkLoaded(samples()[i], loads[i]->object(), "an asynchronous load");
                // Placed hidden, as content waits on its marker until it is found.
                copyObject(*loads[i]->object()).setActive(false);
            }
        }
        // Gives the threads that read and decode a chance to run between frames.
        if (done < int(requests.size())) std::this_thread::yield();
    }
    const double total = msSince(start);
    bench::check(done == int(requests.size()), "the asynchronous loads did not all end (" +
                                                   std::to_string(done) + " of " +
                                                   std::to_string(requests.size()) + ")");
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
        SceneObject& copy = copyObject(*b->loadTemplate(s.name));
        copy.setActive(false);
        checkLoaded(s, &copy, "a load in one frame");
        const auto uploadStart = Clock::now();
        // The copies are hidden, so their meshes and textures are handed to the renderer by name
        // instead of waiting for a frame that draws them. Passing true finds views on hidden
        // objects as well.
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
    // Frames go on until no decoding is left, and only then are the files removed and the stage
    // torn down.
    while (Bundle::decoding() > 0)
        stage.frame();
    std::filesystem::remove_all(dir);
}

// About 50 MB, most of it pictures as in models made for phones: twelve 1024x1024 pictures of
// noise (which PNG cannot shrink) on twelve meshes of some 4 000 vertices, under one root. (Meshes
// of that many bytes would take a software renderer far more than 50 ms to draw every frame.)
std::string fiftyMegabytes(const std::string& name) {
    tools::detail::GlbWriter w;
    // A fixed seed gives the same noise, and so the same pictures, in each run.
    std::mt19937 rng(7);
    std::vector<int> materials;
    for (int t = 0; t < 12; ++t) {
        // 1024 x 1024 pixels of 4 bytes are 4.19 MB; twelve of them make about 50.3 MB, which is
        // where the bundle's size comes from.
        Texture noise(1024, 1024, PixelFormat::RGBA32, false);
        for (auto& b : noise.rawData())
            b = static_cast<std::uint8_t>(rng());
        auto png = noise.encodeToPNG();
        materials.push_back(w.addMaterial("noise" + std::to_string(t), {1, 1, 1, 1}, 0, 1,
                                          w.addTexture({png.begin(), png.end()}, "image/png")));
    }
    // The root comes first because the parts name it as their parent. It bears the bundle's name,
    // which is what bigBundle asks loadTemplateAsync for.
    const int root = w.addNode(name, -1, -1);
    const auto shape = tools::detail::ellipsoid({0.02f, 0.05f, 0.02f}, 64, 64);
    // Lays the parts out in rows of five, 0.05 apart: part 7 is column 2 of row 1, so x = 0.05 * 2
    // - 0.1 = 0 and z = 0.05 * 1 - 0.1 = -0.05.
    for (int i = 0; i < 12; ++i)
        w.addNode("part" + std::to_string(i),
                  w.addMesh("part" + std::to_string(i), shape, materials[std::size_t(i)]), root,
                  {{0.05f * float(i % 5) - 0.1f, 0, 0.05f * float(i / 5) - 0.1f}});
    return w.write();
}

void bigBundle() {
    const std::string name = "bigbundle";
    const std::string bytes = fiftyMegabytes(name);
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / "varnelar-bundle-bench-big";
    std::ofstream(file, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));

    // The baseline: tinygltf's parse of the same bytes, pictures decoded by its own loader.
    std::vector<double> parses;
    for (int i = 0; i < 3; ++i) {
        const auto start = Clock::now();
        tinygltf::Model model;
        tinygltf::TinyGLTF loader;
        std::string err, warn;
        loader.LoadBinaryFromMemory(&model, &err, &warn,
                                    reinterpret_cast<const unsigned char*>(bytes.data()),
                                    unsigned(bytes.size()));
        parses.push_back(msSince(start));
    }
    std::sort(parses.begin(), parses.end());
    // The middle of three sorted times, so one slow parse does not shift the baseline.
    const double parse = parses[1];

    Stage3d stage;
    {
        // As above: an app has drawn textured, lit things before its first bundle.
        auto& s = samples()[0];
        auto b = Bundle::fromBytes(span(s.bytes), s.name);
        SceneObject& warm = copyObject(*b->loadTemplate(s.name));
        stage.frame();
        stage.runtime.destroyNow(warm);
    }
    for (int i = 0; i < 10; ++i)
        stage.frame();
    std::vector<double> idle;
    for (int i = 0; i < 60; ++i)
        idle.push_back(stage.frame());
    std::sort(idle.begin(), idle.end());
    const double idleMedian = idle[idle.size() / 2];

    // The clock starts before the request is made, so the time until shown includes reading the
    // file, decoding, placing and the frame that shows the content.
    const auto start = Clock::now();
    auto request = BundleRequest::get("file://" + file.string());
    std::shared_ptr<TemplateLoad> load;
    double longest = 0, shownAfter = 0;
    int frames = 0;
    const bool listFrames = std::getenv("BUNDLE_BENCH_FRAMES") != nullptr;
    while (frames < 100000) {
        const double ms = stage.frame();
        if (listFrames)
            std::printf("  frame %d %.2f ms%s%s\n", frames, ms, request->isDone() ? " parsed" : "",
                        load && load->progress() >= 0.5f ? " decoded" : "");
        longest = std::max(longest, ms);
        ++frames;
        // Checked after each frame: the template is asked for once, as soon as the request has
        // ended, and its decoding then goes on over the following frames.
        if (!load && request->isDone()) {
            if (!request->bundle())
                return (void)std::printf("big bundle: %s\n", request->error().c_str());
            load = request->bundle()->loadTemplateAsync(name);
        }
        if (load && load->isDone()) {
            if (!load->object())
                return (void)std::printf("big bundle: %s\n", load->error().c_str());
            const auto placing = Clock::now();
            copyObject(*load->object());
            const double placed = msSince(placing);
            const double shown = stage.frame(); // the frame that shows it
            if (listFrames) std::printf("  placed in %.2f ms, shown in %.2f ms\n", placed, shown);
            // Placing and the frame after it count as one, since an app would do both on its main
            // thread in the same frame: 4 ms of placing and a 12 ms frame make 16 ms.
            longest = std::max(longest, placed + shown);
            ++frames;
            shownAfter = msSince(start);
            break;
        }
        std::this_thread::yield();
    }
    // The file's size is in millions of bytes, unlike the figures of residentMb, which divide by
    // 1024 * 1024.
    std::printf("a %.1f MB bundle from its file: shown after %.0f ms in %d frames = %.2f x "
                "tinygltf's parse of it (%.0f ms); longest frame %.1f ms (%.2f x 50 ms, %.1f x the "
                "median idle frame of %.2f ms)\n",
                double(bytes.size()) / 1e6, shownAfter, frames, shownAfter / parse, parse, longest,
                longest / 50.0, longest / idleMedian, idleMedian);
    request.reset();
    while (Bundle::decoding() > 0)
        stage.frame();
    std::filesystem::remove(file);
}

// Takes a baseline, loads and copies the six bundles, releases them and compares. The stage stays
// alive throughout, so its own memory and assets are in both the first and the last figure.
void memory() {
    Stage3d stage;
    // The first frame and release come before the baseline, so what the stage needs for drawing is
    // already there and does not look like a leftover.
    stage.frame();
    releaseUnusedAssets();
    const double before = residentMb();
    const AssetCounts baseline = releaseUnusedAssets();
    {
        std::vector<std::shared_ptr<Bundle>> bundles;
        std::vector<SceneObject*> copies;
        for (auto& s : samples()) {
            bundles.push_back(Bundle::fromBytes(span(s.bytes), s.name));
            copies.push_back(&copyObject(*bundles.back()->loadTemplate(s.name)));
            // The argument is evaluated before the vector grows, so back() is still the copy made
            // from the template. Each bundle thus gives one copy of its template and one copy of
            // that copy, 12 for the six.
            copies.push_back(&copyObject(*copies.back()));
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
    // Counted after the block above has closed, when the vector's shared pointers to the bundles
    // are gone as well.
    const AssetCounts after = releaseUnusedAssets();
    stage.frame();
    const double released = residentMb();
    std::printf("memory after releasing everything: %.1f MB = %.3f x before loading (%d meshes, "
                "%d textures left over)\n",
                released, released / before, after.meshes - baseline.meshes,
                after.textures - baseline.textures);
    // The check is on the counts of meshes and textures, which can be compared exactly. The
    // resident memory is just printed, because an allocator may keep freed pages.
    bench::check(after.meshes == baseline.meshes && after.textures == baseline.textures,
                 "meshes or textures were left over after releasing everything");
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (int i = 0; i < 6; ++i) {
        std::string arg = "/"; // appended, as GCC 12 warns falsely on "literal" + string
        arg += std::to_string(i);
        // Looking up a missing name yields 0. A benchmark that was filtered out or ended in an
        // error therefore fails the tests for more than 0, and its line is left out instead of
        // dividing by zero.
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
    // The plain rock's time is part of the loop condition, so without it none of the three
    // comparisons is printed.
    for (int e = 1; e < 4 && plainRock > 0; ++e) {
        std::string arg = "BM_DecodeRock/";
        arg += std::to_string(e);
        std::printf("rock %-9s decode / plain %.2f (%.2f vs %.2f ms), file %.2f of plain's\n",
                    RockNames[e], reporter.times[arg] / plainRock, reporter.times[arg], plainRock,
                    double(rock(e).size()) / double(rock(0).size()));
    }
    // These three run whatever benchmarks were selected. Each builds its own stage and has torn it
    // down by the time it returns, so no two runtimes exist at once.
    frameSpikes();
    bigBundle();
    memory();
    benchmark::Shutdown();
    if (bench::failures()) std::fprintf(stderr, "%d check(s) failed\n", bench::failures());
    // The exit code depends on the recorded checks alone; no ratio, however bad, makes the run
    // fail.
    return bench::failures() ? 1 : 0;
}
