// Recording the AR scene at 1920x1080 through its capture controller, in real time, with the
// ocean-puzzle page tracked by the synthetic camera, its content standing on it and its theme
// playing. A 60 Hz frame loop runs the scene without recording (the baseline of that condition),
// then while it records, in four conditions: a quiet machine; N busy cores (stress-ng, its own
// session, as any other program on the machine); a high load average (many stress-ng workers,
// each busy part of the time, so the run queue is long); both at once.
// For every frame slot of the video (1/30 s) it tells what happened: a picture of its own was
// encoded, or the slot repeats the previous picture because no frame was drawn in its time, the
// drawn frame never came back from the GPU, or it was dropped at the encoder's full queue. Only
// slots with a picture of their own count as kept (at least 98 % expected); repeats are counted
// apart. The file is checked with ffprobe (frames, duration, both tracks starting at 0 and ending
// together) and every frame is decoded. Exit 1 when any check fails.
// Options: --seconds=N (recording length, 10), --busy=N (busy cores, 3/4 of the cores),
// --load=N (workers of the high-load condition, 4 x cores), --load-share=P (percent of the time
// each of those is busy, 25), --only=quiet|busy|load|both (one condition), --keep=DIR (copies
// the recordings there), --loop-hz=N (the frame loop's rate, 60; the warm-up runs at it too),
// --rung=N (every recording starts on that rung of the recorder's pace, instead of the one the
// earlier recordings left),
// --camera=camera|drawn (camera: the synthetic camera's frames are drawn before the run and come
// at 30 a second in real time, as from a phone's camera, along a path that keeps the page in
// view; drawn: the earlier way, each frame drawn on the feed's threads when the loop reads it,
// one a loop frame, along the default path that pans on to the page and off again — the drawing
// and the doubled frame rate are the bench's own work, not the app's).
#include "app/ar/ArFeed.h"
#include "app/capture/CaptureServices.h"
#include "app/capture/RecordUI.h"
#include "app/foundation/MainPath.h"
#include "engine/audio/Audio.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/media/Permissions.h"
#include "engine/media/detail/Mp4Writer.h"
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

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// All threads of the process: the renderer's, the tracker's, the encoder's.
double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

constexpr const char* Page = "varnelar_tidegrid";
engine::tracking::ImageTarget* trackedPage = nullptr; // counted by run() when set

struct Loop {
    std::vector<double> cpu;  // main-thread CPU seconds a frame
    std::vector<double> wall; // the frame's step, in real time
    double process = 0;       // CPU seconds of the whole process over the run
    int late = 0;             // frames that missed their slot of the loop's rate
    int tracked = 0;          // frames with the page tracked
};

int loopHz = 60; // --loop-hz

// Steps the runtime at loopHz for `seconds` (or until `stop`), measuring each frame.
template <class Stop> Loop run(engine::Runtime& rt, double seconds, Stop stop) {
    Loop loop;
    const auto start = Clock::now();
    auto next = start;
    const double processBefore = processCpuSeconds();
    while (std::chrono::duration<double>(Clock::now() - start).count() < seconds && !stop()) {
        const double before = threadCpuSeconds();
        const auto began = Clock::now();
        rt.step();
        loop.cpu.push_back(threadCpuSeconds() - before);
        if (trackedPage && trackedPage->tracked()) ++loop.tracked;
        loop.wall.push_back(std::chrono::duration<double>(Clock::now() - began).count());
        next += std::chrono::microseconds(1000000 / loopHz);
        if (Clock::now() > next) {
            ++loop.late;
            next = Clock::now();
        }
        std::this_thread::sleep_until(next);
    }
    loop.process = processCpuSeconds() - processBefore;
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

// Other programs keeping the machine busy: stress-ng in a session of its own (as a program
// started elsewhere is), ended with its workers by its process group.
class Stress {
public:
    Stress(int workers, int percentBusy) {
        if (workers <= 0) return;
        std::vector<std::string> args = {"stress-ng",    "--cpu", std::to_string(workers),
                                         "--cpu-method", "fft",   "--quiet"};
        if (percentBusy < 100) {
            args.push_back("--cpu-load");
            args.push_back(std::to_string(percentBusy));
        }
        _pid = fork();
        if (_pid == 0) {
            setsid();
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
    }
    ~Stress() {
        if (_pid <= 0) return;
        kill(-_pid, SIGTERM);
        int status = 0;
        waitpid(_pid, &status, 0);
    }
    Stress(const Stress&) = delete;
    Stress& operator=(const Stress&) = delete;
    // False when stress-ng is not installed (or died at once).
    bool running() {
        if (_pid <= 0) return false;
        int status = 0;
        return waitpid(_pid, &status, WNOHANG) == 0;
    }

private:
    pid_t _pid = -1;
};

double loadAverage() {
    double one = 0;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &one) != 1) one = 0;
        std::fclose(f);
    }
    return one;
}

} // namespace

int main(int argc, char** argv) {
    double seconds = 10;
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    int busyCores = std::max(1, cores * 3 / 4);
    int loadWorkers = 4 * cores, loadShare = 25;
    std::string only, keep, cameraKind = "camera";
    int rung = -1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--seconds=", 10) == 0) seconds = std::atof(argv[i] + 10);
        if (std::strncmp(argv[i], "--busy=", 7) == 0) busyCores = std::atoi(argv[i] + 7);
        if (std::strncmp(argv[i], "--load=", 7) == 0) loadWorkers = std::atoi(argv[i] + 7);
        if (std::strncmp(argv[i], "--load-share=", 13) == 0) loadShare = std::atoi(argv[i] + 13);
        if (std::strncmp(argv[i], "--only=", 7) == 0) only = argv[i] + 7;
        if (std::strncmp(argv[i], "--keep=", 7) == 0) keep = argv[i] + 7;
        if (std::strncmp(argv[i], "--rung=", 7) == 0) rung = std::atoi(argv[i] + 7);
        if (std::strncmp(argv[i], "--camera=", 9) == 0) cameraKind = argv[i] + 9;
        if (std::strncmp(argv[i], "--loop-hz=", 10) == 0)
            loopHz = std::clamp(std::atoi(argv[i] + 10), 1, 240);
    }
    if (cameraKind != "camera" && cameraKind != "drawn") {
        std::fprintf(stderr, "--camera must be camera or drawn\n");
        return 1;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "varnelar-bench-XXXXXX");
    if (!mkdtemp(pattern.data())) return 1;
    const std::string folder = pattern;
    int exitCode = 0;
    {
        engine::ApplicationOverride folders;
        folders.persistentDataFolder(folder + "/data")
            .applicationDataFolder(folder + "/app")
            .packagedAssetsFolder(folder + "/app/assets");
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
            feed.syntheticLoop = true;
            if (cameraKind == "drawn") {
                feed.syntheticFrames = 600;
            } else {
                // 3 s around the page (nearer and turned, then farther), back where it began.
                using engine::tracking::CameraKey;
                feed.syntheticAsCamera = true;
                feed.syntheticFrames = 90;
                feed.syntheticPath = {CameraKey{0, {0, -120, 380}, {0, 0, 0}, 0},
                                      CameraKey{30, {20, -210, 304}, {20, 10, 0}, 8},
                                      CameraKey{60, {-15, -95, 400}, {-15, -5, 0}, -5},
                                      CameraKey{90, {0, -120, 380}, {0, 0, 0}, 0}};
            }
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
        std::printf("AR scene recorded at %dx%d (%s), %u hardware threads; camera: %s\n",
                    render->width(), render->height(), render->deviceName().c_str(),
                    std::thread::hardware_concurrency(),
                    cameraKind == "drawn" ? "frames drawn as read, one a loop frame"
                                          : "drawn before, 30 frames a second");

        // Warm: shaders, uploads, content loading and the tracker's first looks; then the page
        // must be found.
        run(*rt, 10, [] { return false; });
        run(*rt, 10, [&] { return page && page->tracked(); });
        trackedPage = page;
        if (!page || !page->tracked()) {
            std::printf("CHECK FAILED: the page was never found\n");
            exitCode = 1;
        }
        // The read-back alone, its frames thrown away: what the GPU copy costs without the
        // encoder, in RGBA as drawn and converted for the encoder, beside the loop without it.
        {
            const Loop none = run(*rt, 3, [] { return false; });
            std::printf("no read-back                 : %.2f ms main-thread CPU a frame (%zu "
                        "frames, %d late; step %.2f ms real); process CPU %.1f ms a frame\n",
                        median(none.cpu) * 1e3, none.cpu.size(), none.late, mean(none.wall) * 1e3,
                        none.process / double(none.cpu.size()) * 1e3);
        }
        for (bool yuv : {false, true}) {
            std::int64_t readFrames = 0;
            Loop readOnly;
            {
                engine::FrameCapture::Options options;
                options.yuv420 = yuv ? engine::FrameCapture::Convert::Always
                                     : engine::FrameCapture::Convert::Never;
                engine::FrameCapture capture(
                    {engine::Camera::tagged("MainCamera")},
                    [&](const engine::FrameCapture::Frame& f) {
                        if ((f.yuv420 != nullptr) == yuv) ++readFrames;
                    },
                    {}, options);
                readOnly = run(*rt, 3, [] { return false; });
            }
            if (readFrames + 3 < std::int64_t(readOnly.cpu.size())) {
                std::printf("CHECK FAILED: the read-back lost frames or did not convert (%lld "
                            "of %zu)\n",
                            static_cast<long long>(readFrames), readOnly.cpu.size());
                exitCode = 1;
            }
            std::printf("read-back of every frame, %s: %.2f ms main-thread CPU a frame (%zu "
                        "frames, %d late; step %.2f ms real); process CPU %.1f ms a frame\n",
                        yuv ? "YUV " : "RGBA", median(readOnly.cpu) * 1e3, readOnly.cpu.size(),
                        readOnly.late, mean(readOnly.wall) * 1e3,
                        readOnly.process / double(readOnly.cpu.size()) * 1e3);
        }
        // What the encoder costs on each rung of the recorder's pace, on pictures of this scene
        // (the loop stands still meanwhile): the rungs must cut the encoder's work.
        {
            std::vector<std::vector<std::uint8_t>> scene;
            {
                engine::FrameCapture::Options rgbaOnly;
                rgbaOnly.yuv420 = engine::FrameCapture::Convert::Never;
                engine::FrameCapture capture(
                    {engine::Camera::tagged("MainCamera")},
                    [&](const engine::FrameCapture::Frame& f) {
                        if (!f.rgba || scene.size() >= 12 || f.frame % 3 != 0) return;
                        std::vector<std::uint8_t> top(std::size_t(f.width) * f.height * 4);
                        for (int y = 0; y < f.height; ++y)
                            std::memcpy(top.data() + std::size_t(y) * f.width * 4,
                                        f.rgba + std::ptrdiff_t(f.strideBytes) * (f.height - 1 - y),
                                        std::size_t(f.width) * 4);
                        scene.push_back(std::move(top));
                    },
                    {}, rgbaOnly);
                run(*rt, 3, [&] { return scene.size() >= 12; });
            }
            struct Rung {
                const char* name;
                int width, height;
                bool faster;
            };
            const Rung rungs[] = {{"rung 0: full encoder    ", 1920, 1080, false},
                                  {"rung 1: faster encoder  ", 1920, 1080, true},
                                  {"rung 2: faster, 1280x720", 1280, 720, true},
                                  {"rung 3: faster, 960x540 ", 960, 540, true}};
            double first = 0;
            for (const Rung& r : rungs) {
                if (scene.empty()) break;
                engine::detail::Mp4Format format;
                format.width = r.width;
                format.height = r.height;
                format.pictureWidth = 1920;
                format.pictureHeight = 1080;
                format.fasterEncoder = r.faster;
                const int pictures = 90;
                const double cpuBefore = processCpuSeconds();
                const auto wallBefore = Clock::now();
                {
                    engine::detail::Mp4Writer writer(folder + "/rung.mp4", format);
                    for (int i = 0; i < pictures; ++i)
                        writer.encodePicture(scene[std::size_t(i) % scene.size()].data(), 1920 * 4,
                                             i);
                    writer.finish();
                }
                const double cpu = (processCpuSeconds() - cpuBefore) / pictures * 1e3;
                const double wall =
                    std::chrono::duration<double>(Clock::now() - wallBefore).count() / pictures;
                if (first == 0) first = cpu;
                std::printf("encoder cost, %s: %.1f ms process CPU a picture (%.2f of rung 0), "
                            "%.1f ms real\n",
                            r.name, cpu, cpu / first, wall * 1e3);
            }
            std::filesystem::remove(folder + "/rung.mp4");
        }
        struct Condition {
            const char* name;
            int busy;    // stress-ng workers busy all the time
            int workers; // stress-ng workers busy loadShare % of the time
        };
        const Condition conditions[] = {{"quiet", 0, 0},
                                        {"busy", busyCores, 0},
                                        {"load", 0, loadWorkers},
                                        {"both", busyCores, loadWorkers}};
        struct Row {
            std::string name;
            double load = 0;
            std::int64_t drawn = 0, slots = 0, encoded = 0, repeats = 0, notDrawn = 0,
                         notReadBack = 0, dropped = 0, lost = 0;
            double kept = 0;
            std::string encoder; // the pace's rung, coded size, preset steps
            bool ok = false;
        };
        std::vector<Row> rows;
        for (const Condition& c : conditions) {
            if (!only.empty() && only != c.name) continue;
            std::printf("\n== %s: %d busy cores, %d workers busy %d %% of the time\n", c.name,
                        c.busy, c.workers, c.workers ? loadShare : 0);
            Stress busy(c.busy, 100), load(c.workers, loadShare);
            if ((c.busy && !busy.running()) || (c.workers && !load.running())) {
                std::printf("CHECK FAILED: stress-ng does not run (./run deps installs it)\n");
                exitCode = 1;
                continue;
            }
            // Let the load average climb before measuring.
            const Loop base = run(*rt, c.workers ? 8 : 3, [] { return false; });
            if (rung >= 0) varnelar::recordingPace()->setRung(rung);
            const auto recordingFrom = Clock::now();
            ui.StartRecording();
            const Loop rec = run(*rt, seconds, [] { return false; });
            const double loadNow = loadAverage();
            ui.StopRecording();
            // The loop's last frame may end late on a loaded machine: the file lasts until the
            // stop, not the asked length.
            const auto recordedSlots = std::llround(
                std::chrono::duration<double>(Clock::now() - recordingFrom).count() * 30);
            const auto finishStart = Clock::now();
            rt->stepUntil([&] { return !ui.recording(); }, 100000);
            const double finish = std::chrono::duration<double>(Clock::now() - finishStart).count();
            const auto s = ui.video.recorder()->stats();
            const int asked = static_cast<int>(std::llround(seconds * 30));
            Row row;
            row.name = c.name;
            row.load = loadNow;
            row.drawn = static_cast<std::int64_t>(rec.cpu.size());
            row.slots = s.framesWritten;
            row.encoded = s.framesEncoded;
            row.repeats = s.framesRepeated;
            row.notDrawn = s.repeatsNotDrawn;
            row.notReadBack = s.repeatsNotReadBack;
            row.dropped = s.repeatsDropped;
            row.lost = s.repeatsLost;
            // Kept: the file's slots with a picture of their own.
            row.kept = 100.0 * double(std::min(s.framesEncoded, s.framesWritten)) /
                       double(std::max<std::int64_t>(1, s.framesWritten));
            std::printf("frame loop, %d Hz (main-thread CPU a frame, median; frames; late; real "
                        "step):\n",
                        loopHz);
            auto perFrame = [](const Loop& l) {
                return l.cpu.empty() ? 0 : l.process / double(l.cpu.size()) * 1e3;
            };
            std::printf("  not recording  : %.2f ms, %zu frames in %.0f s, %d late, %.2f ms; "
                        "process CPU %.1f ms a frame\n",
                        median(base.cpu) * 1e3, base.cpu.size(), c.workers ? 8.0 : 3.0, base.late,
                        mean(base.wall) * 1e3, perFrame(base));
            std::printf("  recording      : %.2f ms, %zu frames in %.0f s, %d late, %.2f ms; "
                        "process CPU %.1f ms a frame\n",
                        median(rec.cpu) * 1e3, rec.cpu.size(), seconds, rec.late,
                        mean(rec.wall) * 1e3, perFrame(rec));
            std::printf("  load average   : %.1f at the end of the recording\n", loadNow);
            std::printf("recording, %.0f s, %d slots asked:\n", seconds, asked);
            std::printf("  slots in file  : %lld (%lld from start to stop)\n",
                        static_cast<long long>(s.framesWritten),
                        static_cast<long long>(recordedSlots));
            std::printf("  own picture    : %lld (%.1f %% kept, needs >= 98 %%) %s\n",
                        static_cast<long long>(s.framesEncoded), row.kept,
                        row.kept >= 98 ? "ok" : "TOO FEW");
            std::printf(
                "  repeats        : %lld = %lld no frame drawn in the slot's time + %lld "
                "drawn, not read back + %lld dropped at the full queue + %lld queued, "
                "not encoded\n",
                static_cast<long long>(s.framesRepeated), static_cast<long long>(s.repeatsNotDrawn),
                static_cast<long long>(s.repeatsNotReadBack),
                static_cast<long long>(s.repeatsDropped), static_cast<long long>(s.repeatsLost));
            std::printf("  pictures       : %lld committed, %lld skipped (slot taken), %lld "
                        "dropped; encoder stepped down %d times\n",
                        static_cast<long long>(s.framesCommitted),
                        static_cast<long long>(s.framesSkipped),
                        static_cast<long long>(s.framesDropped), s.encoderSteps);
            // What the earlier recordings' pace chose for this one, and what happened in it.
            const int codedWidth = ui.video.recorder()->width();
            const int codedHeight = ui.video.recorder()->height();
            char encoder[96];
            std::snprintf(encoder, sizeof encoder, "rung %d: %dx%d, %s%s", s.rung, codedWidth,
                          codedHeight, s.fasterFromStart ? "faster from start" : "full",
                          s.encoderSteps ? ", stepped mid-way" : "");
            row.encoder = encoder;
            std::printf("  encoder        : %s (%d size steps); worker busy %.0f %% of the time; "
                        "step at slot %lld, first drop at slot %lld\n",
                        encoder, s.sizeSteps, s.workerBusy * 100,
                        static_cast<long long>(s.stepSlot),
                        static_cast<long long>(s.firstDropSlot));
            std::printf("  finish         : %.0f ms (to plain MP4)\n", finish * 1e3);
            const bool tracking = rec.tracked > int(rec.cpu.size()) / 4;
            std::printf("  page tracked   : %d of %zu frames %s\n", rec.tracked, rec.cpu.size(),
                        tracking ? "ok" : "TOO FEW");
            const std::string file = "'" + ui.FilePath + "'";
            // Every frame decoded: the count of decoded frames, and no decoder complaint.
            const std::string probed =
                output("ffprobe -v error -count_frames -select_streams v -show_entries "
                       "stream=codec_name,width,height,nb_read_frames -of csv=p=0 " +
                       file);
            const std::string errors =
                output("ffmpeg -nostdin -v error -i " + file + " -f null - 2>&1");
            const bool sound = output("ffprobe -v error -select_streams a -show_entries "
                                      "stream=codec_name -of csv=p=0 " +
                                      file) == "aac";
            std::printf("  ffprobe        : %s (decoded frames), sound %s; decoder errors: %s\n",
                        probed.c_str(), sound ? "aac" : "MISSING",
                        errors.empty() ? "none" : errors.c_str());
            const std::string want =
                "h264," + std::to_string(codedWidth) + "," + std::to_string(codedHeight) + ",";
            const long decoded =
                probed.rfind(want, 0) == 0 ? std::atol(probed.c_str() + want.size()) : -1;
            // In sync: both tracks start at 0 and end together (within an audio frame and a
            // video frame), and the video lasts its frames at 30 fps.
            const std::string times =
                output("ffprobe -v error -show_entries stream=codec_type,start_time,duration "
                       "-of csv=p=0 " +
                       file);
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
            const bool lasts = std::abs(videoEnd - double(decoded) / 30) < 0.02;
            std::printf("  tracks         : video %.3f - %.3f s (%s its frames), sound %.3f - %.3f "
                        "s %s\n",
                        videoStart, videoEnd, lasts ? "lasts" : "DOES NOT LAST", soundStart,
                        soundEnd, inSync ? "in sync" : "OUT OF SYNC");
            // The file holds the slots from start to stop, within a frame or two; every slot of
            // the file is one decoded frame.
            row.ok = tracking && row.kept >= 98 && std::llabs(decoded - recordedSlots) <= 3 &&
                     decoded == s.framesWritten && errors.empty() && sound && inSync && lasts;
            if (!row.ok) exitCode = 1;
            rows.push_back(row);
            if (!keep.empty()) {
                std::filesystem::create_directories(keep);
                std::filesystem::copy_file(ui.FilePath, keep + "/" + c.name + ".mp4",
                                           std::filesystem::copy_options::overwrite_existing);
            }
        }
        std::printf("\n| condition | load avg | loop frames | slots | own picture (kept) | "
                    "repeats: not drawn / not read back / dropped / lost | encoder | file |\n");
        std::printf("|---|---|---|---|---|---|---|---|\n");
        for (const Row& r : rows)
            std::printf("| %s | %.0f | %lld | %lld | %lld (%.1f %%) | %lld: %lld / %lld / %lld / "
                        "%lld | %s | %s |\n",
                        r.name.c_str(), r.load, static_cast<long long>(r.drawn),
                        static_cast<long long>(r.slots), static_cast<long long>(r.encoded), r.kept,
                        static_cast<long long>(r.repeats), static_cast<long long>(r.notDrawn),
                        static_cast<long long>(r.notReadBack), static_cast<long long>(r.dropped),
                        static_cast<long long>(r.lost), r.encoder.c_str(), r.ok ? "ok" : "FAILED");
        render->detach();
        render.reset();
        rt.reset();
        engine::Preferences::close();
    }
    std::filesystem::remove_all(folder);
    return exitCode;
}
