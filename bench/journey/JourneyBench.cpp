// The journey's frame time in the AR scene at 1280x720, in a 60 Hz frame loop on the real clock:
// with tracking (the synthetic page of the ocean puzzle, over and over), content (the sample
// bundles on their targets, the found one standing on its page, the theme playing) and a
// recording all on, against the same scene with none of them (no feed, no markers, no
// recording), with the steps between (tracking alone, tracking and content) to show what each
// adds. Each frame's step plus the GPU's finish is timed; prints the median and the 99th
// percentile of each and the ratios to the bare scene. Fails when the work did not happen: the
// page never found, no recorded frames, or a baseline that tracks or records. The synthetic
// page is drawn ahead on threads of its own, as a device's camera hands over finished pictures;
// it gives a new frame every frame, where a camera gives 30 a second.
// Options: --seconds=N (each measured run, 10). Others ignored.
#include "app/ar/ArFeed.h"
#include "app/capture/CaptureServices.h"
#include "app/capture/RecordUI.h"
#include "app/foundation/MainPath.h"
#include "app/ui/UIManager.h"
#include "bench/BenchRatio.h"
#include "engine/audio/Audio.h"
#include "engine/core/Runtime.h"
#include "engine/media/Permissions.h"
#include "engine/platform/ApplicationOverride.h"
#include "engine/render/RenderSystem.h"
#include "engine/storage/FileSystem.h"
#include "engine/storage/Preferences.h"
#include "engine/tracking/ImageTarget.h"
#include "engine/tracking/ImageTracker.h"
#include "scenes/ArScene.h"
#include "scenes/Scenes.h"
#include "tools/SampleContent.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
constexpr const char* Full = "varnelar_tidegrid";

struct Times {
    std::vector<double> ms; // each frame's step and finish
    int tracked = 0;        // frames with the page tracked
};

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

struct Parts {
    const char* label;
    bool tracking, content, recording;
};

struct Journey {
    Parts parts;
    engine::ApplicationOverride folders;
    std::unique_ptr<engine::Runtime> rt;
    std::unique_ptr<engine::RenderSystem> render;
    engine::tracking::ImageTarget* page = nullptr;

    Journey(const std::string& dir, Parts p) : parts(p) {
        folders.persistentDataFolder(dir + "/data").applicationDataFolder(dir + "/app");
        folders.packagedAssetsFolder(dir + "/app/assets").platform(engine::Platform::Android);
        engine::Preferences::reopen();
        const auto root = varnelar::MainPath::resolve().storageRoot;
        const auto markers = varnelar::MainPath::markerFolderOf(root);
        fs::create_directories(root);
        fs::create_directories(markers);
        if (parts.content) {
            // The synced content of a device, and the app's sounds beside it.
            const auto sample = tools::writeSampleContent(dir + "/sample");
            fs::create_directories(dir + "/app/assets");
            fs::copy(dir + "/sample/Sounds", dir + "/app/assets/Sounds",
                     fs::copy_options::recursive | fs::copy_options::overwrite_existing);
            for (const auto& m : sample.markers) {
                fs::copy_file(dir + "/sample/markers/" + m + ".jpg", markers + m + ".jpg",
                              fs::copy_options::overwrite_existing);
                fs::copy_file(dir + "/sample/bundles/" + m, root + m,
                              fs::copy_options::overwrite_existing);
            }
        }
        auto& feed = varnelar::arFeedSettings();
        feed = varnelar::ArFeedSettings{};
        feed.syntheticPages = {Full};
        feed.syntheticFrames = 600;
        feed.syntheticLoop = true;
        rt = std::make_unique<engine::Runtime>(); // the real clock
        engine::Audio::useDevice(engine::AudioDevice::openLoopback());
        render = std::make_unique<engine::RenderSystem>(engine::RenderSettings{
            .backend = engine::RenderBackend::Headless, .width = 1280, .height = 720});
        render->attach(*rt);
        varnelar::scenes::registerAll(rt->scenes(), varnelar::Deployment{});
        rt->scenes().loadSceneNow(varnelar::scenes::ArName);
        rt->step();
        auto* camera = rt->scenes().find(varnelar::scenes::ar::Camera);
        auto* tracker = camera ? camera->get<engine::tracking::ImageTracker>() : nullptr;
        if (tracker && !parts.tracking) tracker->setEnabled(false);
        for (auto& o : rt->scenes().activeScene().roots())
            if (o->name() == Full) page = o->get<engine::tracking::ImageTarget>();
    }
    ~Journey() {
        render->detach();
        render.reset();
        rt.reset();
        engine::Preferences::close();
        varnelar::arFeedSettings() = varnelar::ArFeedSettings{};
    }

    // Steps at 60 Hz for `seconds`, timing each frame.
    Times run(double seconds) {
        Times t;
        const auto start = Clock::now();
        auto next = start;
        while (std::chrono::duration<double>(Clock::now() - start).count() < seconds) {
            const auto began = Clock::now();
            rt->step();
            render->finish();
            t.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - began).count());
            if (page && page->tracked()) ++t.tracked;
            next += std::chrono::microseconds(16667);
            if (Clock::now() > next) next = Clock::now();
            std::this_thread::sleep_until(next);
        }
        return t;
    }
};

} // namespace

int main(int argc, char** argv) {
    double seconds = 10;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--seconds=", 10) == 0) seconds = std::atof(argv[i] + 10);
    std::string pattern = (fs::temp_directory_path() / "varnelar-journey-bench-XXXXXX");
    if (!mkdtemp(pattern.data())) return 1;
    engine::Permissions::setPolicy(engine::PermissionPolicy::Granted);
    varnelar::captureGallery().setFolder(pattern + "/gallery");

    const Parts cases[] = {{"none of them", false, false, false},
                           {"tracking", true, false, false},
                           {"tracking and content", true, true, false},
                           {"tracking, content and recording", true, true, true}};
    std::vector<Times> times;
    long long recorded = 0;
    for (const Parts& c : cases) {
        Journey j(pattern + "/" + std::to_string(times.size()), c);
        j.run(3); // warm: shaders, uploads, content loading
        // With content: wait for the page to be found, its content standing and the theme on.
        for (int i = 0; c.content && i < 600 && !(j.page && j.page->tracked()); ++i)
            j.run(1.0 / 60);
        if (c.content)
            bench::check(j.page && j.page->tracked(),
                         std::string(c.label) + ": the page was found before the measured run");
        else
            bench::check(j.page == nullptr, std::string(c.label) + ": no targets");
        auto* ui = varnelar::RecordUI::Current.get();
        if (c.recording && ui) ui->StartRecording();
        times.push_back(j.run(seconds));
        if (c.recording && ui) {
            ui->StopRecording();
            j.rt->stepUntil([&] { return !ui->recording(); }, 100000);
            recorded = ui->video.recorder() ? ui->video.recorder()->stats().framesWritten : 0;
            bench::check(recorded >= static_cast<long long>(seconds * 30 * 0.9),
                         "recorded " + std::to_string(recorded) + " frames");
        } else {
            bench::check(!ui || !ui->recording(), std::string(c.label) + ": not recording");
        }
        if (c.content)
            bench::check(times.back().tracked > static_cast<int>(times.back().ms.size()) / 4,
                         std::string(c.label) + ": the page tracked in " +
                             std::to_string(times.back().tracked) + " of " +
                             std::to_string(times.back().ms.size()) + " frames");
    }
    fs::remove_all(pattern);

    const double m0 = percentile(times[0].ms, 0.5), p0 = percentile(times[0].ms, 0.99);
    std::printf("AR scene at 1280x720, 60 Hz loop, frame time (step + GPU finish):\n");
    for (std::size_t i = 0; i < times.size(); ++i) {
        const double m = percentile(times[i].ms, 0.5), p = percentile(times[i].ms, 0.99);
        std::printf("  %-32s: median %6.2f ms, p99 %6.2f ms (ratio %.2f, %.2f; %zu frames)\n",
                    cases[i].label, m, p, m0 > 0 ? m / m0 : 0, p0 > 0 ? p / p0 : 0,
                    times[i].ms.size());
    }
    const double m = percentile(times.back().ms, 0.5), p = percentile(times.back().ms, 0.99);
    std::printf("journey (page tracked in %d frames, %lld recorded) / bare AR scene: median %.2f, "
                "p99 %.2f\n",
                times.back().tracked, recorded, m0 > 0 ? m / m0 : 0, p0 > 0 ? p / p0 : 0);
    if (bench::failures()) std::fprintf(stderr, "%d check(s) failed\n", bench::failures());
    return bench::failures() ? 1 : 0;
}
