// Finishing a recording and committing to the gallery as tasks: the continuations run on the
// main thread in a later frame, failures arrive as failed tasks or false.
#include "MediaTools.h"

#include "engine/core/Runtime.h"
#include "engine/core/Task.h"
#include "engine/core/Time.h"
#include "engine/media/MediaGallery.h"
#include "engine/media/Mp4Recorder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

using namespace engine;
using namespace mediatest;

namespace {

// Loads an empty scene at once, so that tests can step frames straight away. The manual clock
// makes frame times independent of how long the real work takes.
std::unique_ptr<Runtime> makeRuntime() {
    auto rt = std::make_unique<Runtime>(std::make_unique<ManualClock>(1.0 / 60));
    rt->scenes().registerScene("Empty", 0, [](Scene&) {});
    rt->scenes().loadSceneNow(0);
    return rt;
}

// Records each step as "line@frame", for example "stop@3", with the id of the thread it ran on at
// the same index, so a test can check both when and where a continuation resumed.
struct Journal {
    std::vector<std::string> lines;
    std::vector<std::thread::id> threads;
    void note(const std::string& line) {
        lines.push_back(line + "@" + std::to_string(Time::frameNumber()));
        threads.push_back(std::this_thread::get_id());
    }
};

// What the capture controller does when a video stops: await the file, then the gallery.
Task<void> stopAndSave(Mp4Recorder& recorder, MediaGallery& gallery, Journal* journal,
                       std::string* path) {
    journal->note("stop");
    *path = co_await recorder.finishWriting();
    journal->note("written");
    SavePayload payload;
    payload.addMedia(*path);
    bool saved = co_await gallery.commit(std::move(payload));
    journal->note(saved ? "saved" : "not saved");
}

// A failed finishWriting throws at the co_await. Catching it inside the coroutine copies the
// message out and lets this task itself end normally.
Task<void> finishExpectingFailure(Mp4Recorder& recorder, std::string* error) {
    try {
        co_await recorder.finishWriting();
    } catch (const std::runtime_error& e) {
        *error = e.what();
    }
}

} // namespace

TEST(MediaTasks, AStoppedVideoIsWrittenThenSavedOnTheMainThread) {
    auto rt = makeRuntime();
    TempFolder folder;
    MediaGallery gallery;
    gallery.setFolder(folder / "gallery");
    Mp4Recorder recorder;
    Mp4Recorder::Settings settings;
    settings.width = 64;
    settings.height = 48;
    ASSERT_TRUE(recorder.start(folder / "recordings", settings));
    // Rows are packed without padding, 64 * 4 = 256 bytes each. The five frames are timed from 0
    // to 4/30 s.
    auto picture = flatPicture(64, 48, {10, 200, 10});
    for (int i = 0; i < 5; ++i)
        recorder.commitFrame(picture.data(), 64 * 4, i / 30.0);
    rt->step(3);

    // The journal and the path come before the task because the coroutine writes to both through
    // pointers across several frames.
    Journal journal;
    std::string path;
    auto task = stopAndSave(recorder, gallery, &journal, &path);
    // The limit counts steps, so a task that never finishes fails the assertion instead of hanging
    // the test.
    ASSERT_TRUE(rt->stepUntil([&] { return task.isDone(); }, 10000000));
    task.result();
    ASSERT_EQ(journal.lines.size(), 3u);
    EXPECT_EQ(journal.lines[0], "stop@3");
    EXPECT_NE(journal.lines[1], "written@3"); // not in the frame that asked
    EXPECT_EQ(journal.lines[2].rfind("saved@", 0), 0u);
    for (auto id : journal.threads)
        EXPECT_EQ(id, std::this_thread::get_id());
    EXPECT_EQ(path, recorder.path());
    std::string copy =
        folder / ("gallery/VarnelAR/" + std::filesystem::path(path).filename().string());
    // Compares sizes only; that copies keep their bytes is checked in the gallery tests.
    EXPECT_EQ(std::filesystem::file_size(copy), std::filesystem::file_size(path));
}

TEST(MediaTasks, FailuresArriveAsAFailedTaskOrFalse) {
    auto rt = makeRuntime();
    Mp4Recorder recorder;
    std::string error;
    auto finishing = finishExpectingFailure(recorder, &error);
    // Looked at before a single frame is stepped: nothing is recording, so the error is known
    // early, yet the caller must not see it in the same frame.
    EXPECT_FALSE(finishing.isDone()) << "even a refusal completes in a later frame";
    ASSERT_TRUE(rt->stepUntil([&] { return finishing.isDone(); }, 100));
    EXPECT_EQ(error, "not recording");

    MediaGallery gallery;
    TempFolder folder;
    gallery.setFolder(folder.path());
    SavePayload payload;
    payload.addMedia(folder / "missing.mp4");
    auto committed = gallery.commit(std::move(payload));
    ASSERT_TRUE(rt->stepUntil([&] { return committed.isDone(); }, 10000000));
    // Unlike the recorder, the gallery reports a missing file as a false result, not as an
    // exception.
    EXPECT_FALSE(committed.result());
}
