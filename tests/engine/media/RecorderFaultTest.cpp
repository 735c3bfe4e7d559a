// What a recording survives: a kill, a full disk, a folder that goes away, unusual calls.
// Recordings that must die or hit a file size limit run in a forked child process.
#include "MediaTools.h"

#include "engine/core/Log.h"
#include "engine/media/Mp4Recorder.h"
#include "engine/media/detail/RecordingName.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <set>

using engine::Mp4Recorder;
using namespace mediatest;

namespace {

Mp4Recorder::Result finishAndWait(Mp4Recorder& recorder) {
    std::promise<Mp4Recorder::Result> promise;
    auto result = promise.get_future();
    recorder.finish([&promise](const Mp4Recorder::Result& r) { promise.set_value(r); });
    return result.get();
}

// A forked child process that reports through a pipe. The body must end with _exit.
class Child {
public:
    template <class Body> explicit Child(Body body) {
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
        _pid = fork();
        if (_pid == 0) {
            close(fds[0]);
            body(fds[1]);
            _exit(0);
        }
        close(fds[1]);
        _read = fds[0];
    }
    ~Child() {
        if (_pid > 0 && !_reaped) {
            kill(_pid, SIGKILL);
            waitpid(_pid, nullptr, 0);
        }
        close(_read);
    }

    // Reads until `text` has arrived or the pipe closes or `seconds` pass.
    std::string readUntil(const std::string& text, int seconds) {
        char buffer[4096];
        while (_received.find(text) == std::string::npos) {
            pollfd p{_read, POLLIN, 0};
            if (poll(&p, 1, seconds * 1000) <= 0) break;
            ssize_t n = read(_read, buffer, sizeof buffer);
            if (n <= 0) break;
            _received.append(buffer, static_cast<std::size_t>(n));
        }
        return _received;
    }

    void killNow() {
        kill(_pid, SIGKILL);
        int status = 0;
        waitpid(_pid, &status, 0);
        _reaped = true;
        _killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }
    int wait() {
        int status = 0;
        waitpid(_pid, &status, 0);
        _reaped = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    bool killed() const { return _killed; }

private:
    pid_t _pid = -1;
    int _read = -1;
    bool _reaped = false;
    bool _killed = false;
    std::string _received;
};

void say(int fd, const std::string& text) {
    std::string line = text + "\n";
    ssize_t ignored = write(fd, line.data(), line.size());
    (void)ignored;
}

} // namespace

// A recording whose process is killed after two seconds (on disk) is still a file that ffprobe
// reads and ffmpeg decodes, picture and sound, up to its last fragment.
TEST(Mp4RecorderFaults, AKilledRecordingStillDecodesUpToItsLastFragment) {
    TempFolder folder;
    const int width = 160, height = 96;
    Child child([&](int report) {
        Mp4Recorder recorder;
        Mp4Recorder::Settings settings;
        settings.width = width;
        settings.height = height;
        settings.waitWhenFull = true;
        if (!recorder.start(folder.path(), settings)) _exit(2);
        say(report, "path " + recorder.path());
        bool told = false;
        for (int i = 0; i < 30 * 600; ++i) {
            double time = i / 30.0;
            auto picture = flatPicture(width, height, indexColour(i));
            recorder.commitFrame(picture.data(), width * 4, time);
            std::vector<float> sound(1600 * 2, 0.25f * static_cast<float>(std::sin(i)));
            recorder.commitAudio(std::span<const float>(sound), time);
            if (!told && recorder.stats().fragments >= 2) {
                told = true;
                say(report, "two seconds on disk");
            }
        }
        _exit(3); // ten minutes of pictures before the kill: the parent never came
    });
    std::string said = child.readUntil("two seconds on disk", 60);
    ASSERT_NE(said.find("two seconds on disk"), std::string::npos) << said;
    child.killNow();
    ASSERT_TRUE(child.killed());

    auto start = said.find("path ") + 5;
    std::string path = said.substr(start, said.find('\n', start) - start);
    auto probed = probe(path);
    auto* video = stream(probed, "video");
    auto* audio = stream(probed, "audio");
    ASSERT_TRUE(video && audio) << probed.dump();
    EXPECT_EQ(video->value("codec_name", ""), "h264");
    EXPECT_EQ(audio->value("codec_name", ""), "aac");
    EXPECT_GE(number((*video)["nb_read_frames"]), 60);
    auto frames = decodePictures(path);
    std::size_t frameBytes = static_cast<std::size_t>(width) * height * 3;
    ASSERT_GE(frames.size() / frameBytes, 60u);
    // The frames decode to the pictures that were committed, in order.
    for (int i : {0, 29, 59})
        EXPECT_EQ(nearestIndex(centreColour(frames, width, height, i)), i) << "frame " << i;
    EXPECT_GE(decodeSound(path).size(), 2u * 48000 * 3 / 2);
}

// A disk that fills up during a recording (a file size limit in a child process makes every
// write past 2 MB fail): the failure is logged, the recorder is idle again, the file is left
// playable up to its last fragment, the finish that follows reports the failure, and the next
// recording works.
TEST(Mp4RecorderFaults, AFullDiskEndsTheRecordingAndTheNextOneWorks) {
    TempFolder folder;
    const int width = 320, height = 240;
    Child child([&](int report) {
        engine::LogCapture log;
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{2 << 20, 2 << 20};
        setrlimit(RLIMIT_FSIZE, &limit);
        Mp4Recorder recorder;
        Mp4Recorder::Settings settings;
        settings.width = width;
        settings.height = height;
        settings.waitWhenFull = true;
        if (!recorder.start(folder.path(), settings)) _exit(2);
        say(report, "path " + recorder.path());
        std::uint32_t seed = 1;
        for (int i = 0; i < 30 * 60 && recorder.isRecording(); ++i) {
            auto picture = noisePicture(width, height, seed);
            recorder.commitFrame(picture.data(), width * 4, i / 30.0);
        }
        // The worker may still be failing; wait for it.
        for (int i = 0; i < 5000 && recorder.state() != Mp4Recorder::State::Idle; ++i)
            usleep(1000);
        say(report,
            std::string("idle ") + (recorder.state() == Mp4Recorder::State::Idle ? "yes" : "no"));
        for (const auto& line : log.warnings())
            say(report, "warning " + line);
        auto failed = finishAndWait(recorder);
        say(report, std::string("finish ") + (failed.ok ? "ok" : "failed") + " " + failed.error);
        // The next recording starts and finishes (small enough for the limit).
        if (!recorder.start(folder.path(), settings)) _exit(4);
        auto flat = flatPicture(width, height, {100, 100, 100});
        for (int i = 0; i < 10; ++i)
            recorder.commitFrame(flat.data(), width * 4, i / 30.0);
        auto next = finishAndWait(recorder);
        say(report, "next " + std::string(next.ok ? "ok " : "failed ") + next.path + next.error);
        say(report, "end");
    });
    std::string said = child.readUntil("end", 120);
    EXPECT_EQ(child.wait(), 0) << said;

    auto start = said.find("path ") + 5;
    std::string path = said.substr(start, said.find('\n', start) - start);
    EXPECT_NE(said.find("idle yes\n"), std::string::npos) << said;
    std::string failure = "Mp4Recorder: recording failed: ";
    std::string kept = "; " + path + " left playable up to its last fragment\n";
    auto line = said.find("warning " + failure);
    ASSERT_NE(line, std::string::npos) << said;
    EXPECT_NE(said.find(kept, line), std::string::npos) << said;
    EXPECT_NE(said.find("finish failed recording failed: "), std::string::npos) << said;
    EXPECT_NE(said.find("next ok "), std::string::npos) << said;

    // What was written before the disk filled up still plays.
    ASSERT_TRUE(std::filesystem::exists(path));
    auto probed = probe(path);
    auto* video = stream(probed, "video");
    ASSERT_TRUE(video) << probed.dump();
    EXPECT_GE(number((*video)["nb_read_frames"]), 30);
}

// The folder disappears while recording (a removed card): writing goes on into the open file,
// but the finished file cannot be made. The finish reports it, and the recorder is idle.
TEST(Mp4RecorderFaults, AFolderRemovedBeforeFinishingFailsTheFinish) {
    TempFolder parent;
    std::string folder = parent / "videos";
    engine::LogCapture log;
    Mp4Recorder recorder;
    Mp4Recorder::Settings settings;
    settings.width = 64;
    settings.height = 48;
    settings.waitWhenFull = true;
    ASSERT_TRUE(recorder.start(folder, settings)); // creates the folder
    auto picture = flatPicture(64, 48, {50, 60, 70});
    for (int i = 0; i < 10; ++i)
        recorder.commitFrame(picture.data(), 64 * 4, i / 30.0);
    std::filesystem::remove_all(folder);
    auto result = finishAndWait(recorder);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(recorder.state(), Mp4Recorder::State::Idle);
    ASSERT_EQ(log.warnings().size(), 1u);
    EXPECT_EQ(log.warnings()[0].rfind("Mp4Recorder: recording failed: ", 0), 0u)
        << log.warnings()[0];
    EXPECT_EQ(result.error, log.warnings()[0].substr(std::string("Mp4Recorder: ").size()));
    // And recording again into the folder, made anew, works.
    ASSERT_TRUE(recorder.start(folder, settings));
    recorder.commitFrame(picture.data(), 64 * 4, 0);
    EXPECT_TRUE(finishAndWait(recorder).ok);
}

TEST(Mp4RecorderFaults, AFolderThatCannotBeMadeRefusesTheStart) {
    TempFolder parent;
    std::string file = parent / "not-a-folder";
    std::FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_TRUE(f);
    std::fclose(f);
    engine::LogCapture log;
    Mp4Recorder recorder;
    Mp4Recorder::Settings settings;
    settings.width = 64;
    settings.height = 48;
    EXPECT_FALSE(recorder.start(file + "/sub", settings));
    EXPECT_EQ(recorder.state(), Mp4Recorder::State::Idle);
    ASSERT_EQ(log.warnings().size(), 1u);
    EXPECT_EQ(log.warnings()[0].rfind("Mp4Recorder: cannot start recording: cannot create " + file +
                                          "/sub/recording_",
                                      0),
              0u)
        << log.warnings()[0];
}

// finish answers exactly once in every state, and start is refused while a recording runs.
TEST(Mp4RecorderFaults, FinishAndStartOutOfTurn) {
    TempFolder folder;
    engine::LogCapture log;
    Mp4Recorder recorder;
    auto notRecording = finishAndWait(recorder);
    EXPECT_FALSE(notRecording.ok);
    EXPECT_EQ(notRecording.error, "not recording");
    EXPECT_TRUE(log.contains("Mp4Recorder: finish ignored: not recording"));

    Mp4Recorder::Settings settings;
    settings.width = 640;
    settings.height = 360;
    settings.waitWhenFull = true;
    ASSERT_TRUE(recorder.start(folder.path(), settings));
    EXPECT_FALSE(recorder.start(folder.path(), settings));
    EXPECT_TRUE(log.contains("Mp4Recorder: start ignored: a recording is still running"));
    std::uint32_t seed = 7;
    for (int i = 0; i < 30; ++i) {
        auto picture = noisePicture(640, 360, seed);
        recorder.commitFrame(picture.data(), 640 * 4, i / 30.0);
    }
    std::promise<Mp4Recorder::Result> first;
    recorder.finish([&](const Mp4Recorder::Result& r) { first.set_value(r); });
    // Encoding 30 noisy pictures and rewriting the file takes far longer than this call.
    auto second = finishAndWait(recorder);
    EXPECT_EQ(second.error, "already finishing");
    EXPECT_TRUE(log.contains("Mp4Recorder: finish ignored: already finishing"));
    auto result = first.get_future().get();
    EXPECT_TRUE(result.ok) << result.error;

    // A recording without a single picture leaves no file.
    ASSERT_TRUE(recorder.start(folder.path(), settings));
    std::string empty = recorder.path();
    auto nothing = finishAndWait(recorder);
    EXPECT_FALSE(nothing.ok);
    EXPECT_EQ(nothing.error, "recording failed: no picture was committed; " + empty + " removed");
    EXPECT_FALSE(std::filesystem::exists(empty));
    EXPECT_TRUE(std::filesystem::exists(result.path));

    // The next recording may start from the finish handler itself.
    ASSERT_TRUE(recorder.start(folder.path(), settings));
    auto picture = flatPicture(640, 360, {9, 9, 9});
    recorder.commitFrame(picture.data(), 640 * 4, 0);
    std::promise<bool> restarted;
    recorder.finish([&](const Mp4Recorder::Result&) {
        restarted.set_value(recorder.start(folder.path(), settings));
    });
    ASSERT_TRUE(restarted.get_future().get());
    recorder.commitFrame(picture.data(), 640 * 4, 0);
    EXPECT_TRUE(finishAndWait(recorder).ok);
}

// Names are the start time to the millisecond; two recordings in one millisecond get
// different names, the later one a millisecond on.
TEST(Mp4RecorderFaults, RecordingsStartedInTheSameMillisecondNeverShareAName) {
    const char* oldZone = std::getenv("TZ");
    std::string savedZone = oldZone ? oldZone : "";
    setenv("TZ", "UTC", 1);
    tzset();
    // 2024-05-01 14:03:59.123 UTC
    auto when = std::chrono::system_clock::time_point(std::chrono::milliseconds(1714572239123));
    EXPECT_EQ(engine::detail::recordingFileName(when), "recording_2024_05_01_14_03_59_123.mp4");
    TempFolder folder;
    std::string error;
    auto first = engine::detail::claimRecordingFile(folder.path(), when, error);
    auto second = engine::detail::claimRecordingFile(folder.path(), when, error);
    ASSERT_TRUE(first && second) << error;
    EXPECT_EQ(*first, folder / "recording_2024_05_01_14_03_59_123.mp4");
    EXPECT_EQ(*second, folder / "recording_2024_05_01_14_03_59_124.mp4");
    if (oldZone)
        setenv("TZ", savedZone.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();

    // Recorders started back to back, most within one millisecond.
    Mp4Recorder recorders[4];
    std::set<std::string> paths;
    Mp4Recorder::Settings settings;
    settings.width = 32;
    settings.height = 32;
    for (auto& r : recorders) {
        ASSERT_TRUE(r.start(folder.path(), settings));
        paths.insert(r.path());
    }
    EXPECT_EQ(paths.size(), 4u);
    auto picture = flatPicture(32, 32, {1, 2, 3});
    for (auto& r : recorders) {
        r.commitFrame(picture.data(), 32 * 4, 0);
        EXPECT_TRUE(finishAndWait(r).ok);
    }
    for (const auto& p : paths)
        EXPECT_TRUE(std::filesystem::exists(p)) << p;
}
