// A recording of the AR scene whose process is killed mid-way still plays up to its last
// fragment. Its own executable: the child is forked before this process has touched GL or sound.
#include "CaptureFixture.h"

#include "engine/media/MediaTools.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace capturetest;

namespace {

struct ChildRun : ArCapture {
    void TestBody() override {}
};

std::string readUntil(int fd, const std::string& text, int seconds) {
    std::string got;
    char buffer[512];
    while (got.find(text) == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, seconds * 1000) <= 0) break;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

} // namespace

TEST(KilledRecording, PlaysUpToItsLastFragment) {
    mediatest::TempFolder keep; // outlives the child's own temporary folder
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        {
            ChildRun run;
            run.ui->StartRecording();
            run.rt->step(120); // 2 s of recording
            auto& recorder = *run.ui->video.recorder();
            for (int i = 0; i < 2000 && recorder.stats().fragments < 1; ++i)
                run.rt->step();
            // Hand the file over where it survives, then keep recording until killed.
            const std::string link = keep / "recording.mp4";
            if (::link(recorder.path().c_str(), link.c_str()) != 0) _exit(2);
            const std::string line = "ready " + std::to_string(recorder.stats().fragments) + "\n";
            if (write(fds[1], line.data(), line.size()) < 0) _exit(3);
            for (;;)
                run.rt->step();
        }
    }
    close(fds[1]);
    const std::string said = readUntil(fds[0], "\n", 60);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    close(fds[0]);
    ASSERT_EQ(said.rfind("ready ", 0), 0u) << said;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    const std::string path = keep / "recording.mp4";
    const auto probed = mediatest::probe(path);
    const auto* video = mediatest::stream(probed, "video");
    ASSERT_TRUE(video) << probed.dump();
    EXPECT_EQ((*video)["codec_name"], "h264");
    EXPECT_EQ((*video)["width"], 180);
    const double frames = mediatest::number((*video)["nb_read_frames"]);
    EXPECT_GE(frames, 30) << "at least the first second's fragment";
    const auto pictures = mediatest::decodePictures(path);
    EXPECT_EQ(pictures.size(), std::size_t(frames) * 180 * 320 * 3) << "every frame decodes";
    EXPECT_TRUE(mediatest::stream(probed, "audio"));
}
