// The MP4 recorder at 1920x1080.
//  1. Real time: a 60 Hz frame loop commits a picture and its sound every frame for 10 s of the
//     recording's clock. Prints the frames kept of the 300 the clock asks for (at least 98 %
//     expected), the caller's cost per frame, and checks the file with ffprobe.
//  2. Encoding speed: the same 300 pictures encoded as fast as possible, against the ffmpeg
//     command line encoding the same raw frames (from a pipe) with the same settings.
// Options: --seconds=N (real-time length, 10), --repetitions=N (speed runs, 3). Others ignored.
#include "engine/media/Mp4Recorder.h"
#include "engine/media/RealtimeClock.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// Builds 30 pictures once in main and hands them to a paced recording first, then to unpaced
// encodes that alternate between the recorder and an ffmpeg process. Sound for the recorder comes
// from a tone made on demand, while ffmpeg synthesises its own. The paced run yields per-loop
// costs and recorder counts, which main prints and checks against the finished file. Helpers
// report trouble by throwing; main catches it, sets exit code 1 and still removes the temporary
// folder that holds all output.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int Width = 1920;
constexpr int Height = 1080;
// Each picture takes 1920 * 1080 * 4 = 8,294,400 bytes, so the set holds about 249 MB for the
// whole run. Making it ahead keeps drawing out of the timings.
constexpr int Loop = 30; // distinct pictures, shown in a loop
constexpr double Pi = 3.14159265358979323846;

double since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Counts the calling thread alone, so work the recorder does on other threads does not show up
// here.
double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Takes a copy, so the caller's order survives the sort. An even count averages the two middle
// values; the list must hold at least one.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// A scene-like picture: soft gradients, a textured floor and a box moving across.
std::vector<std::vector<std::uint8_t>> makePictures() {
    std::vector<std::vector<std::uint8_t>> pictures(Loop);
    for (int f = 0; f < Loop; ++f) {
        auto& p = pictures[f];
        p.resize(static_cast<std::size_t>(Width) * Height * 4);
        // The box stays inside the picture: its left edge runs from 200 to 200 + 29 * 40 = 1360
        // (right edge 1720), its top from 180 to 420 (bottom 720). The sine completes one period
        // in 30 pictures, so the height joins up when the loop restarts, while the horizontal
        // position jumps back.
        int boxX = 200 + f * 40, boxY = 300 + static_cast<int>(120 * std::sin(f * 2 * Pi / Loop));
        for (int y = 0; y < Height; ++y) {
            for (int x = 0; x < Width; ++x) {
                std::uint8_t* px = p.data() + (static_cast<std::size_t>(y) * Width + x) * 4;
                int r = x * 255 / Width, g = y * 255 / Height, b = 128;
                if (y > Height / 2) { // floor texture, scrolling
                    // Cells are 24 pixels wide and about 13 rows high; the parity of u + v picks
                    // the shade. Each picture moves the pattern by 8 pixels, a third of a cell.
                    int u = (x + f * 8) / 24, v = (y * 3) / 40;
                    b = ((u + v) & 1) ? 200 : 60;
                    // Adds 0 to 31 of fine grain that changes with f, giving the encoder detail to
                    // work on. The mask wraps instead of clamping: 250 + 31 becomes 25.
                    r = (r + ((x * y + f) & 31)) & 255;
                }
                // Comes after the floor so that the box covers it.
                if (x >= boxX && x < boxX + 360 && y >= boxY && y < boxY + 300) {
                    r = 240;
                    g = ((x - boxX) / 20 + (y - boxY) / 20) % 2 ? 40 : 200;
                    b = 30;
                }
                px[0] = static_cast<std::uint8_t>(r);
                px[1] = static_cast<std::uint8_t>(g);
                px[2] = static_cast<std::uint8_t>(b);
                px[3] = 255;
            }
        }
    }
    return pictures;
}

// Interleaved stereo with both channels equal. The phase comes from the absolute sample index, so
// a block starting at 800 continues exactly where the block 0 to 799 ended, without a click. Zero
// frames give an empty block.
std::vector<float> tone(std::int64_t first, std::int64_t frames) {
    std::vector<float> s(static_cast<std::size_t>(frames) * 2);
    for (std::int64_t i = 0; i < frames; ++i)
        s[2 * i] = s[2 * i + 1] =
            static_cast<float>(0.3 * std::sin(2 * Pi * 440 * (first + i) / 48000.0));
    return s;
}

// Turns the recorder's callback into a blocking call. The lambda refers to the local promise,
// which stays alive because get() holds this function until a result is set. The callback must
// come exactly once: without it the wait has no end, and a second set_value would throw.
engine::Mp4Recorder::Result finishAndWait(engine::Mp4Recorder& recorder, double end) {
    std::promise<engine::Mp4Recorder::Result> promise;
    auto future = promise.get_future();
    recorder.finish(end, [&](const engine::Mp4Recorder::Result& r) { promise.set_value(r); });
    return future.get();
}

// Returns what the program writes to standard output; its error output goes to the bench's own.
// The exit status is not passed on, so the caller has to judge by the text.
std::string runForOutput(std::vector<std::string> args) {
    int out[2];
    // Close-on-exec keeps both pipe ends out of the child; the copy that dup2 puts on descriptor 1
    // does not inherit the flag and survives.
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end before reading, otherwise the pipe never reports end of
    // file and the loop below hangs.
    close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; spawned == 0 && (n = read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    if (spawned != 0) throw std::runtime_error("cannot run " + args[0] + "; is it installed?");
    // Waits only after reading to the end: a child with more output than the pipe holds would
    // block on writing while the parent blocked here.
    waitpid(pid, nullptr, 0);
    return text;
}

// Both cost lists have one entry per loop, in loop order; main relies on that order to cut off the
// first second.
struct RealTimeRun {
    engine::Mp4Recorder::Stats stats;
    std::vector<double> costs;    // seconds per loop iteration spent in the recorder's calls
    std::vector<double> cpuCosts; // the same in this thread's CPU time (without preemption)
    int loops = 0;
    double finishSeconds = 0;
    std::string path;
};

RealTimeRun recordInRealTime(const std::string& folder,
                             const std::vector<std::vector<std::uint8_t>>& pictures,
                             double seconds) {
    RealTimeRun run;
    engine::Mp4Recorder recorder;
    if (!recorder.start(folder, {.width = Width, .height = Height}))
        throw std::runtime_error("the recorder did not start: " + recorder.error());
    engine::RealtimeClock clock;
    auto loopStart = Clock::now();
    // First sample not yet committed. Each loop sends the samples from here up to the current
    // time, so a late loop sends a longer block and the sound has neither gap nor overlap. At 0.5
    // s soundTo is 24000.
    std::int64_t soundAt = 0;
    for (int i = 0;; ++i) {
        double now = clock.now();
        // A picture past this would fall on the frame slot at the end itself.
        if (now >= seconds - 0.5 / 30) break;
        std::int64_t soundTo = std::llround(now * 48000);
        auto sound = tone(soundAt, soundTo - soundAt);
        // The tone is already made at this point, so the timings cover the two commit calls and
        // not the bench's own work.
        auto before = Clock::now();
        double cpuBefore = threadCpuSeconds();
        recorder.commitFrame(pictures[i % Loop].data(), Width * 4, now);
        recorder.commitAudio(std::span<const float>(sound), soundAt / 48000.0);
        run.cpuCosts.push_back(threadCpuSeconds() - cpuBefore);
        run.costs.push_back(since(before));
        soundAt = soundTo;
        ++run.loops;
        // Deadlines count from loopStart, not from the previous wake-up, so delays do not add up:
        // after a slow loop the sleep returns at once until the schedule is caught up.
        std::this_thread::sleep_until(loopStart + std::chrono::microseconds((i + 1) * 16667));
    }
    auto finishing = Clock::now();
    // Ends at the full length, not at the last picture's time, since the file is later expected to
    // hold every frame slot up to there.
    auto result = finishAndWait(recorder, seconds);
    run.finishSeconds = since(finishing);
    if (!result.ok) throw std::runtime_error("finishing failed: " + result.error);
    run.stats = recorder.stats();
    run.path = result.path;
    return run;
}

// Wall time from start to the finished file, pictures committed as fast as the queue takes them.
double encodeWithRecorder(const std::string& folder,
                          const std::vector<std::vector<std::uint8_t>>& pictures, int frames) {
    engine::Mp4Recorder recorder;
    auto start = Clock::now();
    // No picture may be lost here, so a full queue makes the caller wait. The timer already runs,
    // as it does for the tool's process start.
    if (!recorder.start(folder, {.width = Width, .height = Height, .waitWhenFull = true}))
        throw std::runtime_error("the recorder did not start");
    for (int i = 0; i < frames; ++i) {
        double time = i / 30.0;
        // 48000 / 30 = 1600 samples belong to each picture, so block 3 starts at sample 4800, the
        // same 0.1 s as its picture.
        auto sound = tone(i * 1600, 1600);
        recorder.commitFrame(pictures[i % Loop].data(), Width * 4, time);
        recorder.commitAudio(std::span<const float>(sound), time);
    }
    auto result = finishAndWait(recorder, frames / 30.0);
    double elapsed = since(start);
    // A run that wrote fewer frames would look faster than it was, so the count must match
    // exactly.
    if (!result.ok || recorder.stats().framesWritten != frames)
        throw std::runtime_error("the recorder's speed run failed: " + result.error);
    std::filesystem::remove(result.path);
    return elapsed;
}

// The same pictures through a pipe into the ffmpeg command line, same encoder settings.
double encodeWithTool(const std::string& folder,
                      const std::vector<std::vector<std::uint8_t>>& pictures, int frames) {
    std::string out = folder + "/tool.mp4";
    // Raw video has no header, hence the explicit size, rate and format before the first input.
    // The first -pix_fmt describes that input, the second the encoded output. The sine source has
    // no end of its own; -shortest stops it with the pictures.
    std::vector<std::string> args = {
        "ffmpeg",     "-v",
        "error",      "-y",
        "-f",         "rawvideo",
        "-pix_fmt",   "rgba",
        "-s",         std::to_string(Width) + "x" + std::to_string(Height),
        "-r",         "30",
        "-i",         "-",
        "-f",         "lavfi",
        "-i",         "sine=frequency=440:sample_rate=48000",
        "-map",       "0:v",
        "-map",       "1:a",
        "-c:v",       "libx264",
        "-preset",    "veryfast",
        "-b:v",       "5909760",
        "-g",         "90",
        "-pix_fmt",   "yuv420p",
        "-c:a",       "aac",
        "-b:a",       "128k",
        "-ac",        "2",
        "-ar",        "48000",
        "-shortest",  "-movflags",
        "+faststart", out};
    // Close-on-exec matters for the write end: if ffmpeg inherited a copy, it would never see its
    // input end.
    int in[2];
    if (pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    auto start = Clock::now();
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, "ffmpeg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's read end closed, a write fails once ffmpeg has gone instead of blocking on
    // a pipe nobody reads.
    close(in[0]);
    if (spawned != 0) throw std::runtime_error("cannot start ffmpeg; is it installed?");
    for (int i = 0; i < frames; ++i) {
        const auto& p = pictures[i % Loop];
        std::size_t done = 0;
        // A write may take only part of a picture, so done marks where the next one resumes.
        // Writes block while ffmpeg is behind, which paces this loop.
        while (done < p.size()) {
            ssize_t n = write(in[1], p.data() + done, p.size() - done);
            if (n <= 0) throw std::runtime_error("ffmpeg stopped reading");
            done += static_cast<std::size_t>(n);
        }
    }
    // Closing the pipe tells ffmpeg that the pictures are over. It must precede waitpid, or each
    // process would wait for the other.
    close(in[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    double elapsed = since(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !std::filesystem::exists(out))
        throw std::runtime_error("the ffmpeg command line failed");
    std::filesystem::remove(out);
    return elapsed;
}

} // namespace

int main(int argc, char** argv) {
    double seconds = 10;
    int repetitions = 3;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--seconds=", 10) == 0) seconds = std::atof(argv[i] + 10);
        // At least one repetition, because the medians need a value; text that is not a number
        // parses as 0 and becomes 1.
        if (std::strncmp(argv[i], "--repetitions=", 14) == 0)
            repetitions = std::max(1, std::atoi(argv[i] + 14));
    }
    // Without this, writing to an ffmpeg that has exited would kill the bench by signal; now write
    // returns an error and encodeWithTool throws.
    signal(SIGPIPE, SIG_IGN);
    std::string pattern = (std::filesystem::temp_directory_path() / "varnelar-bench-XXXXXX");
    // mkdtemp replaces the X characters in place, so the folder name is valid only after this
    // call.
    if (!mkdtemp(pattern.data())) return 1;
    const std::string folder = pattern;
    int exitCode = 0;
    try {
        auto pictures = makePictures();
        std::printf("MP4 recorder, %dx%d, %u hardware threads\n", Width, Height,
                    std::thread::hardware_concurrency());

        auto run = recordInRealTime(folder, pictures, seconds);
        const auto& s = run.stats;
        const int asked = static_cast<int>(std::llround(seconds * 30));
        // Sorts a copy, since the steady slice below needs run.costs in loop order.
        std::vector<double> costs = run.costs;
        std::sort(costs.begin(), costs.end());
        double mean = 0;
        for (double c : costs)
            mean += c;
        mean /= static_cast<double>(costs.size());
        // Counts committed pictures, so 294 of 300 just reaches 98 %. The number of frames in the
        // file is checked separately through ffprobe.
        double kept = 100.0 * static_cast<double>(s.framesCommitted) / asked;
        std::printf("real time, %.0f s at a 60 Hz loop (%d loops):\n", seconds, run.loops);
        std::printf("  frames kept          : %lld of %d (%.1f %%, needs >= 98 %%) %s\n",
                    static_cast<long long>(s.framesCommitted), asked, kept,
                    kept >= 98 ? "ok" : "TOO FEW");
        std::printf(
            "  frames in the file   : %lld (repeated %lld, dropped %lld, skipped %lld)\n",
            static_cast<long long>(s.framesWritten), static_cast<long long>(s.framesRepeated),
            static_cast<long long>(s.framesDropped), static_cast<long long>(s.framesSkipped));
        // The list is sorted, so the last entry is the maximum; with 600 loops the p99 is index
        // 594, the sixth largest.
        std::printf(
            "  caller's cost a loop : mean %.2f ms, median %.2f ms, p99 %.2f ms, max %.2f ms\n",
            mean * 1e3, median(costs) * 1e3, costs[costs.size() * 99 / 100] * 1e3,
            costs.back() * 1e3);
        // After the first second the picture pool is full grown: no page faults from new buffers.
        std::vector<double> steady(run.costs.begin() + std::min<std::size_t>(60, run.costs.size()),
                                   run.costs.end());
        std::sort(steady.begin(), steady.end());
        // A run of 60 loops or fewer leaves nothing after the first second.
        if (!steady.empty())
            std::printf("  ... after the 1st s  : median %.2f ms, p99 %.2f ms, max %.2f ms\n",
                        median(steady) * 1e3, steady[steady.size() * 99 / 100] * 1e3,
                        steady.back() * 1e3);
        std::vector<double> cpu = run.cpuCosts;
        std::sort(cpu.begin(), cpu.end());
        double cpuMean = 0;
        for (double c : cpu)
            cpuMean += c;
        cpuMean /= static_cast<double>(cpu.size());
        std::printf("  ... in CPU time      : mean %.2f ms, p99 %.2f ms, max %.2f ms\n",
                    cpuMean * 1e3, cpu[cpu.size() * 99 / 100] * 1e3, cpu.back() * 1e3);
        std::printf("  finish (to plain MP4): %.0f ms\n", run.finishSeconds * 1e3);
        std::string probed = runForOutput(
            {"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
             "stream=codec_name,width,height,nb_read_packets", "-of", "csv=p=0", run.path});
        // The text is compared whole below, so the line end has to go. A 10 s run should read
        // h264,1920,1080,300.
        while (!probed.empty() && probed.back() == '\n')
            probed.pop_back();
        std::printf("  ffprobe              : %s\n", probed.c_str());
        if (kept < 98 || probed != "h264," + std::to_string(Width) + "," + std::to_string(Height) +
                                       "," + std::to_string(asked))
            exitCode = 1;

        // Warm both paths once (page cache, the tool's libraries), then alternate.
        const int frames = 300;
        encodeWithRecorder(folder, pictures, 30);
        encodeWithTool(folder, pictures, 30);
        std::vector<double> ours, tool;
        // Taking turns spreads slow changes in the machine's speed over both sides.
        for (int i = 0; i < repetitions; ++i) {
            ours.push_back(encodeWithRecorder(folder, pictures, frames));
            tool.push_back(encodeWithTool(folder, pictures, frames));
        }
        double a = frames / median(ours), b = frames / median(tool);
        std::printf("encoding speed, %d frames with sound, median of %d:\n", frames, repetitions);
        std::printf("  Mp4Recorder          : %6.1f frames/s (%.2f s)\n", a, median(ours));
        std::printf("  ffmpeg command line  : %6.1f frames/s (%.2f s)\n", b, median(tool));
        std::printf("  ratio recorder / ffmpeg: %.2f\n", a / b);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_media_recorder: %s\n", e.what());
        exitCode = 1;
    }
    // The error code overload keeps a failed clean-up from throwing outside the try block or
    // changing the exit code.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return exitCode;
}
