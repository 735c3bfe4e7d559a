/*
 * Exercises the file-system helpers on real files in a temporary folder, then the locks that guard
 * writers and folders. Most tests share one pattern: prepare files, make a call, then check both
 * its result and what the folder holds afterwards, so a stray temporary file or a half-made folder
 * shows up as a failure. The lock tests fork child processes, because a lock has to hold across
 * processes as well as inside one. There, pipes and exit codes carry the child's result back to
 * the parent, which makes the assertions.
 */
#include "engine/storage/FileSystem.h"
#include "engine/storage/WriterLock.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using engine::FileSystem;
using Names = std::vector<std::string>;

// GoogleTest builds a new fixture object for each test, so every test has its own TempFolder
// member. Several tests rely on that folder starting out empty, since they compare its whole
// listing with an exact list of names.
class FileSystemTest : public testing::Test {
protected:
    TempFolder temp;
};

TEST_F(FileSystemTest, ExistsTellsFilesFromFolders) {
    ASSERT_TRUE(FileSystem::writeAllText(temp / "a.jpg", "x"));
    EXPECT_TRUE(FileSystem::fileExists(temp / "a.jpg"));
    EXPECT_FALSE(FileSystem::directoryExists(temp / "a.jpg"));
    EXPECT_TRUE(FileSystem::directoryExists(temp.path()));
    EXPECT_FALSE(FileSystem::fileExists(temp.path()));
    EXPECT_FALSE(FileSystem::fileExists(temp / "missing"));
    EXPECT_FALSE(FileSystem::directoryExists(temp / "missing"));
    EXPECT_FALSE(FileSystem::fileExists(""));
}

TEST_F(FileSystemTest, CreateDirectoryMakesMissingParentsAndAcceptsAnExistingFolder) {
    // Two levels are missing here, and the space checks that a path is taken as it stands.
    const std::string deep = temp / "Marqen/a b/c";
    EXPECT_TRUE(FileSystem::createDirectory(deep));
    EXPECT_TRUE(FileSystem::directoryExists(deep));
    EXPECT_TRUE(FileSystem::createDirectory(deep));
}

TEST_F(FileSystemTest, CreateDirectoryFailsWhereAFileIs) {
    ASSERT_TRUE(FileSystem::writeAllText(temp / "file", "x"));
    EXPECT_FALSE(FileSystem::createDirectory(temp / "file"));
    // Here a parent in the path is a file, so no folder can be made beneath it.
    EXPECT_FALSE(FileSystem::createDirectory(temp / "file/sub"));
}

TEST_F(FileSystemTest, DeleteFileRemovesOnlyFiles) {
    ASSERT_TRUE(FileSystem::writeAllText(temp / "bundle", "x"));
    ASSERT_TRUE(FileSystem::createDirectory(temp / "folder"));
    EXPECT_TRUE(FileSystem::deleteFile(temp / "bundle"));
    EXPECT_FALSE(FileSystem::fileExists(temp / "bundle"));
    // A second delete finds nothing to remove and reports false, so true means that a file was
    // really removed.
    EXPECT_FALSE(FileSystem::deleteFile(temp / "bundle"));
    EXPECT_FALSE(FileSystem::deleteFile(temp / "folder"));
    EXPECT_TRUE(FileSystem::directoryExists(temp / "folder"));
}

TEST_F(FileSystemTest, ListFilesGivesSortedNamesOfFilesOnly) {
    for (const char* name : {"sea.jpg", "Reef.jpg", ".hidden", "abc"})
        ASSERT_TRUE(FileSystem::writeAllText(temp / name, name));
    ASSERT_TRUE(FileSystem::createDirectory(temp / "subfolder"));
    // The order is by byte value, not alphabetical regardless of case: the dot comes before
    // capitals, and capitals before small letters, which puts Reef.jpg ahead of abc.
    EXPECT_EQ(FileSystem::listFiles(temp.path()), (Names{".hidden", "Reef.jpg", "abc", "sea.jpg"}));
    EXPECT_EQ(FileSystem::listFiles(temp / "missing"), Names{});
}

TEST_F(FileSystemTest, BytesAndTextReadBackExactly) {
    // Zero bytes at the start and further in would cut the content short if it were handled as a
    // terminated string.
    const std::vector<std::uint8_t> bytes = {0x00, 0xff, 0x0a, 0x0d, 0x1a, 0x00, 0x7f};
    ASSERT_TRUE(FileSystem::writeAllBytes(temp / "blob", bytes));
    EXPECT_EQ(FileSystem::readAllBytes(temp / "blob"), bytes);
    EXPECT_EQ(FileSystem::readAllText(temp / "blob"), std::string(bytes.begin(), bytes.end()));

    ASSERT_TRUE(FileSystem::writeAllText(temp / "blob", "shorter"));
    EXPECT_EQ(FileSystem::readAllText(temp / "blob"), "shorter");

    ASSERT_TRUE(FileSystem::writeAllBytes(temp / "empty", {}));
    // An empty file gives an empty vector, which differs from the nullopt that a missing file
    // gives in the next test.
    EXPECT_EQ(FileSystem::readAllBytes(temp / "empty"), std::vector<std::uint8_t>{});
}

TEST_F(FileSystemTest, ReadingWhatIsNotAFileGivesNothing) {
    EXPECT_EQ(FileSystem::readAllBytes(temp / "missing"), std::nullopt);
    EXPECT_EQ(FileSystem::readAllText(temp.path()), std::nullopt);
}

TEST_F(FileSystemTest, WriteIntoAMissingFolderFails) {
    EXPECT_FALSE(FileSystem::writeAllText(temp / "missing/file", "x"));
    EXPECT_FALSE(FileSystem::directoryExists(temp / "missing"));
}

TEST_F(FileSystemTest, ReplaceFileIntoAMissingFolderFailsAndCreatesNothing) {
    EXPECT_FALSE(FileSystem::replaceFile(temp / "missing/file", "x"));
    EXPECT_FALSE(FileSystem::directoryExists(temp / "missing"));
    EXPECT_EQ(FileSystem::listFiles(temp.path()), Names{});
}

TEST_F(FileSystemTest, ReplaceFileReplacesAnExistingFileAndLeavesNoTemporaryFile) {
    // The old content is 4096 bytes and the new one three, so leftovers of the old file would show
    // in the comparison below.
    ASSERT_TRUE(FileSystem::writeAllText(temp / "convertcsv.json", std::string(4096, 'o')));
    // The replacement must carry over the permissions of the file it replaces, so the test sets a
    // particular mode first.
    ASSERT_EQ(::chmod((temp / "convertcsv.json").c_str(), 0640), 0);

    EXPECT_TRUE(FileSystem::replaceFile(temp / "convertcsv.json", "new"));
    EXPECT_EQ(FileSystem::readAllText(temp / "convertcsv.json"), "new");
    EXPECT_EQ(FileSystem::listFiles(temp.path()), Names{"convertcsv.json"});
    struct stat info {};
    ASSERT_EQ(::stat((temp / "convertcsv.json").c_str(), &info), 0);
    // The mask drops the file type bits that stat also returns in st_mode.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST_F(FileSystemTest, ReplaceFileCreatesANewFile) {
    const std::vector<std::uint8_t> bytes = {1, 2, 3};
    EXPECT_TRUE(FileSystem::replaceFile(temp / "sea.jpg", bytes));
    EXPECT_EQ(FileSystem::readAllBytes(temp / "sea.jpg"), bytes);
    EXPECT_EQ(FileSystem::listFiles(temp.path()), Names{"sea.jpg"});
}

TEST_F(FileSystemTest, ReplaceFileOverAFolderFailsAndLeavesNoTemporaryFile) {
    ASSERT_TRUE(FileSystem::createDirectory(temp / "taken"));
    EXPECT_FALSE(FileSystem::replaceFile(temp / "taken", "x"));
    EXPECT_TRUE(FileSystem::directoryExists(temp / "taken"));
    // The listing leaves folders out, so it is empty although taken still exists; a temporary file
    // left by the failed call would appear here.
    EXPECT_EQ(FileSystem::listFiles(temp.path()), Names{});
}

TEST_F(FileSystemTest, ReplaceFileNeedsAFileName) {
    EXPECT_FALSE(FileSystem::replaceFile(temp.path() + "/", "x"));
    EXPECT_FALSE(FileSystem::replaceFile("", "x"));
    EXPECT_EQ(FileSystem::listFiles(temp.path()), Names{});
}

} // namespace

namespace {

TEST_F(FileSystemTest, ReplaceFileTakesEveryNameADirectWriteTakes) {
    // The longest names the file system allows (255 bytes), and one just above the old limit.
    for (std::size_t length : {244u, 255u}) {
        // The extension takes four of the bytes: for 255 the name is 251 letters plus .jpg. A
        // temporary name made by lengthening this one would exceed the limit.
        const std::string name = std::string(length - 4, 'n') + ".jpg";
        ASSERT_TRUE(FileSystem::writeAllText(temp / name, "old")) << length;
        EXPECT_TRUE(FileSystem::replaceFile(temp / name, "new")) << length;
        EXPECT_EQ(FileSystem::readAllText(temp / name), "new") << length;
    }
    EXPECT_EQ(FileSystem::listFiles(temp.path()).size(), 2u) << "no temporary file is left";
}

} // namespace

namespace {

TEST_F(FileSystemTest, RemoveStaleTemporariesTakesWhatNoWriterHoldsWhateverItsProcessId) {
    // The child exits at once and is reaped below, which yields the id of a process that has
    // ended.
    const pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ASSERT_GT(ended, 0);
    ::waitpid(ended, nullptr, 0);
    const std::string gone = std::to_string(ended), alive = std::to_string(::getpid());
    const Names stale = {".tmp-" + gone + "-0", ".tmp-" + gone + "-d41",
                         ".bundle.tmp-" + gone + "-2",
                         ".tmp-" + alive + "-7", // a reused process id, nobody writing
                         ".tmp-1-3"};            // a writer that was PID 1 in its namespace
    // These come close to the pattern but miss it: no leading dot, nothing after the last dash, a
    // trailing x, an empty process id, or no second part.
    const Names kept = {
        "bundle.tmp-" + gone + "-2", // not hidden: a name of its own
        ".tmp-" + gone + "-",        ".tmp-" + gone + "-2x", ".tmp--2", ".tmp-" + gone, ".hidden"};
    for (const Names* names : {&stale, &kept})
        for (const auto& name : *names)
            ASSERT_TRUE(FileSystem::writeAllText(temp / name, "x")) << name;
    ASSERT_TRUE(FileSystem::createDirectory(temp / (".tmp-" + gone + "-9")));
    // Writes in flight: one here under a name whose process id is long gone, one in another
    // process under PID 1's name, as a writer in a PID namespace has it.
    const std::string here = temp / (".tmp-" + gone + "-5"), there = temp / ".tmp-1-d8";
    // The file stays locked while this descriptor is open, so it must not be closed before the
    // first sweep.
    const int held = engine::writer_lock::createLocked(here, 0644);
    ASSERT_GE(held, 0);
    // Two pipes keep the processes in step: ready reports that the child has its lock, and finish
    // keeps the child alive, holding it, until the parent has swept.
    int ready[2], finish[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(finish), 0);
    const pid_t writer = ::fork();
    if (writer == 0) {
        const int fd = engine::writer_lock::createLocked(there, 0644);
        char c = fd >= 0 ? 'y' : 'n';
        (void)!::write(ready[1], &c, 1);
        (void)!::read(finish[0], &c, 1);
        ::_exit(0);
    }
    char c = 0;
    // This blocks until the child has tried to lock; sweeping earlier could miss its file or find
    // it not yet locked.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');

    EXPECT_EQ(FileSystem::removeStaleTemporaries(temp.path()), int(stale.size()));
    // Eight files should remain: the six kept names and the two being written. They are sorted to
    // match the order listFiles returns.
    Names left = kept;
    left.push_back(".tmp-" + gone + "-5");
    left.push_back(".tmp-1-d8");
    std::sort(left.begin(), left.end());
    EXPECT_EQ(FileSystem::listFiles(temp.path()), left);
    EXPECT_TRUE(FileSystem::directoryExists(temp / (".tmp-" + gone + "-9"))) << "files only";
    EXPECT_EQ(FileSystem::removeStaleTemporaries(temp / "missing"), 0);

    // Once their writers let go (the other one killed), both are leftovers.
    (void)!::write(finish[1], &c, 1);
    ::waitpid(writer, nullptr, 0);
    ::close(held);
    EXPECT_EQ(FileSystem::removeStaleTemporaries(temp.path()), 2);
    for (int fd : {ready[0], ready[1], finish[0], finish[1]})
        ::close(fd);
}

// Syncing runs on several threads: every file is reached once whatever the batch's size, and one
// that cannot be reached fails the batch without costing the others.
TEST_F(FileSystemTest, SyncFilesSyncsEveryFileOfABatchAndReportsOneItCannotReach) {
    ASSERT_TRUE(FileSystem::createDirectory(temp / "a") && FileSystem::createDirectory(temp / "b"));
    Names files;
    for (int i = 0; i < 40; ++i) {
        // Odd numbers go to a and even ones to b. File 17, for example, is a/17 and holds 117
        // times the letter r, so mixed-up contents would be noticed.
        files.push_back(temp / ((i % 2 ? "a/" : "b/") + std::to_string(i)));
        ASSERT_TRUE(
            FileSystem::replaceFile(files.back(), std::string(100 + i, char('a' + i % 26))));
    }
    struct Case {
        const char* what;
        Names paths;
        bool ok;
    };
    Names withMissing = files;
    // The missing path sits in the middle, with 17 files before it and 23 after.
    withMissing.insert(withMissing.begin() + 17, temp / "a/missing");
    const Case cases[] = {
        {"no files", {}, true},
        {"one file", {files[0]}, true},
        {"forty files in two folders", files, true},
        {"a missing file among them", withMissing, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileSystem::syncFiles(c.paths), c.ok) << c.what;
        // The contents are compared after each case, since syncing must not alter them. An
        // unreadable file becomes an empty string, which cannot match because the shortest content
        // is 100 characters.
        for (int i = 0; i < 40; ++i)
            EXPECT_EQ(FileSystem::readAllText(files[i]).value_or(""),
                      std::string(100 + i, char('a' + i % 26)))
                << c.what << ": " << files[i];
    }
}

TEST_F(FileSystemTest, AFolderLockHasOneHolderAtATimeAcrossProcesses) {
    auto first = engine::FolderLock::tryLock(temp.path());
    ASSERT_TRUE(first);
    EXPECT_FALSE(engine::FolderLock::tryLock(temp.path())) << "held, also within the process";
    // The child tries the lock and returns the outcome as its exit code, 0 for success. Its lock
    // ends with the process, so a successful try does not block the parent later.
    const auto otherProcessGets = [&] {
        const pid_t child = ::fork();
        if (child == 0) ::_exit(engine::FolderLock::tryLock(temp.path()) ? 0 : 1);
        int status = 0;
        ::waitpid(child, &status, 0);
        // A child that was killed by a signal counts as not having got the lock.
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    EXPECT_FALSE(otherProcessGets());
    // Dropping the holder releases the lock, and the same attempt from another process now
    // succeeds.
    first.reset();
    EXPECT_TRUE(otherProcessGets());
    EXPECT_TRUE(engine::FolderLock::tryLock(temp.path()));
    EXPECT_FALSE(engine::FolderLock::tryLock(temp / "missing"));
}

} // namespace
