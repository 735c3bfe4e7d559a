// Recording the AR scene at 1920x1080 through its capture controller, in real time, with the
// ocean-puzzle page tracked by the synthetic camera, its content standing on it and its theme
// playing: a 60 Hz
// frame loop runs the scene first without recording (the baseline), then while it records for
// 10 s. Prints the frames kept of the 300 the clock asks for (at least 98 % expected), the main
// thread's CPU time per frame in both runs and the difference (what recording adds), and checks
// the file with ffprobe. The encoder's speed against the ffmpeg command line is measured by
// bench_media_recorder (same settings), not again here.
// It records twice: on a quiet machine, and with busy cores beside it (--busy=N threads of
// arithmetic, three quarters of the cores by default); each file must keep its frames and have
// its sound and pictures start and end together.
// Options: --seconds=N (recording length, 10), --busy=N. Others ignored.
#include "app/ar/ArFeed.h"
#include "app/capture/CaptureServices.h"
#include "app/capture/RecordUI.h"
#include "app/foundation/MainPath.h"
#include "engine/audio/Audio.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/media/Permissions.h"
#include "engine/platform/ApplicationOverride.h"
#include "engine/render/Camera.h"
#include "engine/render/FrameCapture.h"
#include "engine/render/RenderSystem.h"
#include "engine/storage/Preferences.h"
#include "engine/tracking/ImageTarget.h"
#include "scenes/ArScene.h"
#include "scenes/Scenes.h"
#include "tools/SampleContent.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

constexpr const char* Page = "varnelar_tidegrid";
engine::tracking::ImageTarget* trackedPage = nullptr; // counted by run() when set

struct Loop {
    std::vector<double> cpu;  // main-thread CPU seconds a frame
    std::vector<double> wall; // the frame's step, in real time
    int late = 0;             // frames that missed their 60 Hz slot
    int tracked = 0;          // frames with the page tracked
};

// Steps the runtime at 60 Hz for `seconds` (or until `stop`), measuring each frame.
template <class Stop> Loop run(engine::Runtime& rt, double seconds, Stop stop) {
    Loop loop;
    const auto start = Clock::now();
    auto next = start;
    while (std::chrono::duration<double>(Clock::now() - start).count() < seconds && !stop()) {
        const double before = threadCpuSeconds();
        const auto began = Clock::now();
        rt.step();
        loop.cpu.push_back(threadCpuSeconds() - before);
        if (trackedPage && trackedPage->tracked()) ++loop.tracked;
        loop.wall.push_back(std::chrono::duration<double>(Clock::now() - began).count());
        next += std::chrono::microseconds(16667);
        if (Clock::now() > next) {
            ++loop.late;
            next = Clock::now();
        }
        std::this_thread::sleep_until(next);
    }
    return loop;
}

// The median: a busy machine's spikes do not move it.
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double mean(const std::vector<double>& v) {
    double s = 0;
    for (double x : v)
        s += x;
    return v.empty() ? 0 : s / static_cast<double>(v.size());
}

std::string output(const std::string& command) {
    std::string text;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, p))
            text += buffer;
        pclose(p);
    }
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

} // namespace

int main(int argc, char** argv) {
    double seconds = 10;
    int busyCores = int(std::max(1u, std::thread::hardware_concurrency() * 3 / 4));
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--seconds=", 10) == 0) seconds = std::atof(argv[i] + 10);
        if (std::strncmp(argv[i], "--busy=", 7) == 0) busyCores = std::atoi(argv[i] + 7);
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "varnelar-bench-XXXXXX");
    if (!mkdtemp(pattern.data())) return 1;
    const std::string folder = pattern;
    int exitCode = 0;
    {
        engine::ApplicationOverride folders;
        folders.persistentDataFolder(folder + "/data").applicationDataFolder(folder + "/app");
        folders.platform(engine::Platform::Android);
        engine::Permissions::setPolicy(engine::PermissionPolicy::Granted);
        varnelar::captureGallery().setFolder(folder + "/gallery");
        engine::Preferences::reopen();
        // What a synced device holds (markers, bundles, the app's sounds), and the synthetic
        // camera seeing the ocean-puzzle page over and over: the scene tracks, shows the content
        // and plays its theme while it is recorded.
        {
            namespace fs = std::filesystem;
            const auto root = varnelar::MainPath::resolve().storageRoot;
            const auto markers = varnelar::MainPath::markerFolderOf(root);
            fs::create_directories(root);
            fs::create_directories(markers);
            const auto sample = tools::writeSampleContent(folder + "/sample");
            fs::create_directories(folder + "/app/assets");
            fs::copy(folder + "/sample/Sounds", folder + "/app/assets/Sounds",
                     fs::copy_options::recursive | fs::copy_options::overwrite_existing);
            for (const auto& marker : sample.markers) {
                fs::copy_file(folder + "/sample/markers/" + marker + ".jpg",
                              markers + marker + ".jpg", fs::copy_options::overwrite_existing);
                fs::copy_file(folder + "/sample/bundles/" + marker, root + marker,
                              fs::copy_options::overwrite_existing);
            }
            auto& feed = varnelar::arFeedSettings();
            feed = varnelar::ArFeedSettings{};
            feed.syntheticPages = {Page};
            feed.syntheticFrames = 600;
            feed.syntheticLoop = true;
        }
        auto rt = std::make_unique<engine::Runtime>(); // the real clock
        engine::Audio::useDevice(engine::AudioDevice::openLoopback());
        auto render = std::make_unique<engine::RenderSystem>(engine::RenderSettings{
            .backend = engine::RenderBackend::Headless, .width = 1920, .height = 1080});
        render->attach(*rt);
        varnelar::scenes::registerAll(rt->scenes(), varnelar::Deployment{});
        rt->scenes().loadSceneNow(varnelar::scenes::ArName);
        rt->step();
        engine::tracking::ImageTarget* page = nullptr;
        for (auto& o : rt->scenes().activeScene().roots())
            if (o->name() == Page) page = o->get<engine::tracking::ImageTarget>();
        rt->step(30);
        auto& ui = *varnelar::RecordUI::Current;
        std::printf("AR scene recorded at %dx%d (%s), %u hardware threads\n", render->width(),
                    render->height(), render->deviceName().c_str(),
                    std::thread::hardware_concurrency());

        // Warm: shaders, uploads, content loading and the tracker's first looks; then the page
        // must be found.
        run(*rt, 10, [] { return false; });
        run(*rt, 10, [&] { return page && page->tracked(); });
        trackedPage = page;
        if (!page || !page->tracked()) {
            std::printf("CHECK FAILED: the page was never found\n");
            exitCode = 1;
        }
        Loop base = run(*rt, 3, [] { return false; });
        // The read-back alone, its frames thrown away: what the GPU copy costs without the encoder.
        std::int64_t readFrames = 0;
        Loop readOnly;
        {
            engine::FrameCapture capture({engine::Camera::tagged("MainCamera")},
                                         [&](const engine::FrameCapture::Frame&) { ++readFrames; });
            readOnly = run(*rt, 3, [] { return false; });
        }
        bool ok = readFrames + 3 >= std::int64_t(readOnly.cpu.size());
        // Quiet, then with busy cores beside it (threads of pure arithmetic, like other apps
        // competing for the CPU): frames kept in both, the file sound and in sync in both.
        for (int busy : {0, busyCores}) {
            std::atomic<bool> spin{busy > 0};
            std::vector<std::thread> load;
            for (int i = 0; i < busy; ++i)
                load.emplace_back([&spin] {
                    volatile double x = 1;
                    while (spin.load(std::memory_order_relaxed))
                        for (int k = 0; k < 100000; ++k)
                            x = x * 1.0000001 + 1e-9;
                });
            ui.StartRecording();
            const Loop rec = run(*rt, seconds, [] { return false; });
            ui.StopRecording();
            const auto finishStart = Clock::now();
            rt->stepUntil([&] { return !ui.recording(); }, 100000);
            const double finish = std::chrono::duration<double>(Clock::now() - finishStart).count();
            spin = false;
            for (auto& t : load)
                t.join();
            // The baseline again after the recording, so that a scene that changes over time
            // (or a busy machine) shows as a difference between the two baseline runs.
            const Loop after = run(*rt, 3, [] { return false; });
            const double before = median(base.cpu) * 1e3, later = median(after.cpu) * 1e3;
            const auto s = ui.video.recorder()->stats();
            const int asked = static_cast<int>(std::llround(seconds * 30));
            const auto kept = s.framesWritten - s.framesRepeated;
            // The file may hold a frame more than asked: the stop falls inside the frame after.
            const double keptShare = 100.0 * double(std::min<std::int64_t>(kept, asked)) / asked;
            const double a = median(base.cpu) * 1e3, b = median(rec.cpu) * 1e3;
            std::printf("\n== %d busy cores beside the app\n", busy);
            std::printf("frame loop, 60 Hz, main thread CPU per frame (median):\n");
            std::printf(
                "  not recording        : %.2f ms (%zu frames, %d late; step %.2f ms real)\n", a,
                base.cpu.size(), base.late, mean(base.wall) * 1e3);
            std::printf("  (baseline before / after the recording: %.2f / %.2f ms)\n", before,
                        later);
            std::printf(
                "  read-back only       : %.2f ms (%zu frames, %d late; step %.2f ms real)\n",
                median(readOnly.cpu) * 1e3, readOnly.cpu.size(), readOnly.late,
                mean(readOnly.wall) * 1e3);
            std::printf(
                "  recording            : %.2f ms (%zu frames, %d late; step %.2f ms real)\n", b,
                rec.cpu.size(), rec.late, mean(rec.wall) * 1e3);
            std::printf("  added by recording   : %.2f ms a frame (ratio %.2f)\n", b - a,
                        a > 0 ? b / a : 0);
            std::printf("recording, %.0f s:\n", seconds);
            std::printf("  frames kept          : %lld of %d (%.1f %%, needs >= 98 %%) %s\n",
                        static_cast<long long>(kept), asked, keptShare,
                        keptShare >= 98 ? "ok" : "TOO FEW");
            std::printf(
                "  frames in the file   : %lld (repeated %lld, dropped %lld, skipped %lld; encoder "
                "stepped down %d times)\n",
                static_cast<long long>(s.framesWritten), static_cast<long long>(s.framesRepeated),
                static_cast<long long>(s.framesDropped), static_cast<long long>(s.framesSkipped),
                s.encoderSteps);
            std::printf("  finish (to plain MP4): %.0f ms\n", finish * 1e3);
            const bool tracking = rec.tracked > int(rec.cpu.size()) / 4;
            std::printf("  page tracked         : %d of %zu frames %s\n", rec.tracked,
                        rec.cpu.size(), tracking ? "ok" : "TOO FEW");
            if (!tracking) exitCode = 1;
            const std::string probed =
                output("ffprobe -v error -count_packets -show_entries "
                       "stream=codec_name,width,height,nb_read_packets -of csv=p=0 '" +
                       ui.FilePath + "'");
            std::printf("  ffprobe              : %s\n", probed.c_str());
            const std::string want = "h264,1920,1080,";
            const long inFile =
                probed.rfind(want, 0) == 0 ? std::atol(probed.c_str() + want.size()) : -1;
            // In sync: both tracks start at 0 and end together (within an audio frame and a
            // video frame).
            const std::string times =
                output("ffprobe -v error -show_entries stream=codec_type,start_time,duration "
                       "-of csv=p=0 '" +
                       ui.FilePath + "'");
            double videoStart = -1, videoEnd = -1, soundStart = -1, soundEnd = -1;
            for (std::size_t at = 0; at < times.size();) {
                std::size_t end = times.find('\n', at);
                std::string line = times.substr(at, end == std::string::npos ? end : end - at);
                char type[16] = {};
                double start = -1, duration = -1;
                if (std::sscanf(line.c_str(), "%15[^,],%lf,%lf", type, &start, &duration) == 3) {
                    if (std::strcmp(type, "video") == 0)
                        videoStart = start, videoEnd = start + duration;
                    if (std::strcmp(type, "audio") == 0)
                        soundStart = start, soundEnd = start + duration;
                }
                if (end == std::string::npos) break;
                at = end + 1;
            }
            const bool inSync = videoEnd > 0 && soundEnd > 0 && std::abs(videoStart) < 0.05 &&
                                std::abs(soundStart) < 0.05 && std::abs(videoEnd - soundEnd) < 0.06;
            std::printf("  tracks (start - end) : video %.3f - %.3f s, sound %.3f - %.3f s %s\n",
                        videoStart, videoEnd, soundStart, soundEnd,
                        inSync ? "in sync" : "OUT OF SYNC");
            // A real-time loop stops within a frame or two of the asked length.
            if (!ok || keptShare < 98 || std::labs(inFile - asked) > 3 ||
                probed.find("aac") == std::string::npos || !inSync)
                exitCode = 1;
        }
        render->detach();
        render.reset();
        rt.reset();
        engine::Preferences::close();
    }
    std::filesystem::remove_all(folder);
    return exitCode;
}
