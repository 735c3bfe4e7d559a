/*
 * Checks that the key-value store behind Preferences keeps text and integers across reopens,
 * abrupt process ends, damaged files and unusable folders. Preferences is used through static
 * calls, so the tests share one process-wide store, which the fixture points at a fresh temporary
 * folder before a test and closes after it. Most checks write, call reopen() and read back, so
 * that the answer comes from the file and not from an open connection. Crash tests fork a child
 * that leaves with _exit. Damage tests spoil the closed file, then inspect the folder, the logged
 * warnings and the replacement store.
 */
#include "engine/storage/Preferences.h"

#include "TempFolder.h"
#include "engine/core/Log.h"
#include "engine/platform/ApplicationOverride.h"
#include "engine/storage/FileSystem.h"

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using engine::FileSystem;
using engine::Preferences;

// Members are destroyed in reverse order after TearDown, so the store is closed first, then the
// override goes, and the folder is deleted last.
class PreferencesTest : public testing::Test {
protected:
    void SetUp() override {
        // The folder has to be set before reopen(), which takes its location from the override at
        // that moment.
        as.persistentDataFolder(temp.path());
        Preferences::reopen();
    }
    void TearDown() override { Preferences::close(); }

    // Built with the same "/" join as the paths the tests expect, because filePath() is compared
    // with it as plain text.
    std::string storeFile() const { return temp / "prefs.sqlite"; }

    TempFolder temp;
    engine::ApplicationOverride as;
};

TEST_F(PreferencesTest, AbsentKeysReadAsEmptyTextAndZero) {
    EXPECT_FALSE(Preferences::hasKey("generation"));
    EXPECT_EQ(Preferences::getString("generation"), "");
    EXPECT_EQ(Preferences::getInt("generation"), 0);
    // Deleting a key that was never set counts as success.
    EXPECT_TRUE(Preferences::deleteKey("generation"));
    EXPECT_EQ(Preferences::filePath(), storeFile());
}

TEST_F(PreferencesTest, ValuesSurviveAReopen) {
    ASSERT_TRUE(Preferences::setString("generation", "2026-01-20 03:07"));
    ASSERT_TRUE(Preferences::setInt("launches", 3));
    Preferences::reopen();
    EXPECT_TRUE(Preferences::hasKey("generation"));
    EXPECT_EQ(Preferences::getString("generation"), "2026-01-20 03:07");
    EXPECT_EQ(Preferences::getInt("launches"), 3);
}

TEST_F(PreferencesTest, AValueSetRightBeforeTheProcessDiesIsKept) {
    // SetUp left the store open, and an SQLite connection must not be carried across fork(). With
    // it closed, the child's first call opens a connection of its own.
    Preferences::close();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // An assertion failing in the child would not reach the parent's test result, so success
        // travels back as the exit code.
        bool stored = Preferences::setString("OnAssetsVR", "varnelar_tidegrid");
        _exit(stored ? 0 : 1); // no close, no destructors: as abrupt as a crash
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    Preferences::reopen();
    EXPECT_EQ(Preferences::getString("OnAssetsVR"), "varnelar_tidegrid");
}

// One round trip. The name becomes part of the test's name, so it must be unique and made of
// letters and digits.
struct TextCase {
    const char* name;
    std::string key;
    std::string value;
};

// Strings with NUL bytes need an explicit length, since a plain literal would end at the first
// NUL: "a\0b" would shrink from 3 bytes to "a". The second one counts 1 + 5 + 1 = 7 bytes.
const TextCase textCases[] = {
    {"VersionTag", "AppVersion", "v.2.1..1.2.III"},
    {"EmptyKeyAndValue", "", ""},
    {"SqlInKeyAndValue", "x'); DROP TABLE prefs; --", "'; DELETE FROM prefs; --"},
    {"NonAsciiText", "nameStation ключ 鍵", "Récif corallien 珊瑚"},
    {"EmbeddedNulBytes", std::string("a\0b", 3), std::string("\0value\0", 7)},
    {"LongValue", "long", std::string(200000, 'x')},
};

// GoogleTest finds this by argument-dependent lookup and prints the short name in place of a dump
// of the object's bytes.
void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.name;
}

class PreferencesText : public PreferencesTest, public testing::WithParamInterface<TextCase> {};

TEST_P(PreferencesText, KeyAndValueComeBackExactlyAfterAReopen) {
    // A neighbouring entry that must outlive the case's own write. If the SQL text in a key or
    // value were executed, this entry would be lost.
    ASSERT_TRUE(Preferences::setString("sentinel", "still here"));
    ASSERT_TRUE(Preferences::setString(GetParam().key, GetParam().value));
    Preferences::reopen();
    // Needed besides the value check: an empty stored value and an absent key both read as "".
    EXPECT_TRUE(Preferences::hasKey(GetParam().key));
    EXPECT_EQ(Preferences::getString(GetParam().key), GetParam().value);
    EXPECT_EQ(Preferences::getString("sentinel"), "still here");
}

INSTANTIATE_TEST_SUITE_P(Texts, PreferencesText, testing::ValuesIn(textCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PreferencesTest, IntegersKeepTheWhole32BitRange) {
    const std::int32_t values[] = {std::numeric_limits<std::int32_t>::min(), -1, 0, 1,
                                   std::numeric_limits<std::int32_t>::max()};
    // The same key is overwritten on each pass, so a lost write would show the previous number.
    // For 0 that would be -1, which tells a stored 0 from the default for an absent key.
    for (std::int32_t value : values) {
        ASSERT_TRUE(Preferences::setInt("number", value));
        Preferences::reopen();
        EXPECT_EQ(Preferences::getInt("number"), value);
    }
}

TEST_F(PreferencesTest, KeysAreCaseSensitive) {
    ASSERT_TRUE(Preferences::setString("AppVersion", "v.1"));
    EXPECT_FALSE(Preferences::hasKey("appversion"));
    EXPECT_EQ(Preferences::getString("appversion"), "");
}

// The latest write decides both value and type, and reading as the other type gives that type's
// default, "" or 0, though hasKey() stays true.
TEST_F(PreferencesTest, AKeyHoldsOneValueOfOneType) {
    ASSERT_TRUE(Preferences::setString("key", "7"));
    EXPECT_EQ(Preferences::getInt("key"), 0); // digits in a string are not an integer
    ASSERT_TRUE(Preferences::setInt("key", 7));
    EXPECT_EQ(Preferences::getInt("key"), 7);
    EXPECT_EQ(Preferences::getString("key"), "");
    ASSERT_TRUE(Preferences::setString("key", "text"));
    Preferences::reopen();
    EXPECT_TRUE(Preferences::hasKey("key"));
    EXPECT_EQ(Preferences::getString("key"), "text");
    EXPECT_EQ(Preferences::getInt("key"), 0);
}

TEST_F(PreferencesTest, DeleteKeyRemovesOnlyThatKey) {
    ASSERT_TRUE(Preferences::setString("generation", "g1"));
    ASSERT_TRUE(Preferences::setString("AppVersion", "v.1"));
    ASSERT_TRUE(Preferences::deleteKey("generation"));
    Preferences::reopen();
    EXPECT_FALSE(Preferences::hasKey("generation"));
    EXPECT_EQ(Preferences::getString("AppVersion"), "v.1");
}

TEST_F(PreferencesTest, DeleteAllRemovesEveryKeyForGood) {
    ASSERT_TRUE(Preferences::setString("generation", "g1"));
    ASSERT_TRUE(Preferences::setInt("count", 2));
    ASSERT_TRUE(Preferences::deleteAll());
    Preferences::reopen();
    EXPECT_FALSE(Preferences::hasKey("generation"));
    EXPECT_FALSE(Preferences::hasKey("count"));
    // The emptied store must still accept writes, so clearing it may not take away what
    // setString() relies on.
    ASSERT_TRUE(Preferences::setString("AppVersion", "v.2"));
    EXPECT_EQ(Preferences::getString("AppVersion"), "v.2");
}

TEST_F(PreferencesTest, ReopenAfterChangingTheFolderUsesThatFoldersStore) {
    ASSERT_TRUE(Preferences::setString("nameStation", "Lagoon"));
    TempFolder other;
    // None of these nested folders exist yet, so reopen() has to create the whole chain.
    as.persistentDataFolder(other / "not/yet/there");
    Preferences::reopen();
    EXPECT_EQ(Preferences::filePath(), other / "not/yet/there/prefs.sqlite");
    EXPECT_FALSE(Preferences::hasKey("nameStation"));
    ASSERT_TRUE(Preferences::setString("nameStation", "Trench"));

    // Changing the folder does not move a store that is already open. Without the close() below,
    // the read would still come from the other folder and give "Trench".
    as.persistentDataFolder(temp.path());
    Preferences::close(); // the next use opens lazily, from the folder of that moment
    EXPECT_EQ(Preferences::getString("nameStation"), "Lagoon");
    Preferences::close();
}

// Fills 8192 bytes with a repeatable pattern starting 13, 151, so the file lacks SQLite's opening
// signature. As in the other damage helpers, a failed ASSERT leaves just the helper and the
// calling test carries on.
void writeGarbage(const std::string& file) {
    std::string bytes;
    for (int i = 0; i < 8192; ++i)
        bytes += static_cast<char>((i * 7919 + 13) % 251);
    ASSERT_TRUE(FileSystem::writeAllText(file, bytes));
}

void writeHeaderThenGarbage(const std::string& file) {
    // The 15 visible characters and their NUL make up SQLite's 16-byte signature, hence the
    // explicit length. The signature matches, but the header fields after it are filler.
    std::string bytes("SQLite format 3\0", 16);
    bytes += std::string(8000, '\x5a');
    ASSERT_TRUE(FileSystem::writeAllText(file, bytes));
}

void damagePages(const std::string& file) {
    // Keeps the header page, scribbles over the table's pages.
    auto bytes = FileSystem::readAllText(file);
    // With 4096-byte pages, offset 4096 is where the second page begins, so a file no longer than
    // that would leave nothing to damage.
    ASSERT_TRUE(bytes && bytes->size() > 4096);
    for (std::size_t i = 4096; i < bytes->size(); ++i)
        (*bytes)[i] = static_cast<char>(i * 31);
    ASSERT_TRUE(FileSystem::writeAllText(file, *bytes));
}

void putFolderInItsPlace(const std::string& file) {
    ASSERT_TRUE(FileSystem::deleteFile(file));
    // Creating a subfolder turns the store's own path into a folder that is not empty.
    ASSERT_TRUE(FileSystem::createDirectory(file + "/inside"));
}

// A way to spoil the closed store file, with the SQLite error text that the warning must then
// quote.
struct DamageCase {
    const char* name;
    std::function<void(const std::string&)> damage;
    const char* reason;
};

const DamageCase damageCases[] = {
    {"GarbageBytes", writeGarbage, "file is not a database"},
    {"HeaderThenGarbage", writeHeaderThenGarbage, "file is not a database"},
    {"DamagedPages", damagePages, "database disk image is malformed"},
    {"FolderInItsPlace", putFolderInItsPlace, "unable to open database file"},
};

void PrintTo(const DamageCase& c, std::ostream* os) {
    *os << c.name;
}

class PreferencesDamage : public PreferencesTest, public testing::WithParamInterface<DamageCase> {};

// Directory iteration has no defined order, so the names are sorted. A store then comes right
// before its "-wal" companion, because a prefix sorts ahead of the longer name.
std::vector<std::string> asideNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (name.starts_with("prefs.sqlite.corrupt-")) names.push_back(name);
    }
    std::ranges::sort(names);
    return names;
}

TEST_P(PreferencesDamage, BadStoreIsSetAsideWithAWarningAndReplacedByAnEmptyOne) {
    ASSERT_TRUE(Preferences::setString("generation", "g1"));
    // Closing first brings the file up to date and makes sure no open connection works on it while
    // it is being damaged.
    Preferences::close();
    GetParam().damage(storeFile());
    auto damaged = FileSystem::readAllBytes(storeFile());

    // Capturing has to start before reopen(), which is the call that logs the warning.
    engine::LogCapture log;
    Preferences::reopen();

    auto aside = asideNames(temp.path());
    // Fatal, because aside[0] is read next.
    ASSERT_EQ(aside.size(), 1u);
    const std::string asidePath = temp / aside[0];
    EXPECT_EQ(log.warnings(), std::vector<std::string>{
                                  "Preferences: the store file '" + storeFile() +
                                  "' is corrupt or unreadable (" + GetParam().reason +
                                  "); moved it to '" + asidePath + "' and started an empty store"});
    EXPECT_EQ(FileSystem::readAllBytes(asidePath), damaged); // kept as it was, for a post-mortem

    EXPECT_FALSE(Preferences::hasKey("generation"));
    ASSERT_TRUE(Preferences::setString("generation", "g2"));
    Preferences::reopen();
    EXPECT_EQ(Preferences::getString("generation"), "g2");
    EXPECT_EQ(Preferences::filePath(), storeFile());
    // Still one warning after the second reopen(), so the replacement store was accepted as sound.
    EXPECT_EQ(log.warnings().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Damages, PreferencesDamage, testing::ValuesIn(damageCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PreferencesTest, AJournalLeftByACrashGoesAsideWithItsUnusableStore) {
    ASSERT_TRUE(Preferences::setString("AppVersion", "v.1"));
    Preferences::close();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child opens the store itself after the fork. Ending without a close skips the checkpoint
    // that would fold the journal into the store and remove it.
    if (child == 0) _exit(Preferences::setString("generation", "g1") ? 0 : 1); // leaves the WAL
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(FileSystem::fileExists(storeFile() + "-wal"));
    putFolderInItsPlace(storeFile());

    engine::LogCapture log;
    Preferences::reopen();
    auto aside = asideNames(temp.path());
    ASSERT_EQ(aside.size(), 2u); // the store and its journal
    // Both files get the same aside name apart from the ending, so they can still be matched up as
    // a pair.
    EXPECT_EQ(aside[1], aside[0] + "-wal");
    EXPECT_EQ(log.warnings().size(), 1u);
    // This write was left in the journal, so finding it here would mean the old journal had been
    // applied to the new store.
    EXPECT_FALSE(Preferences::hasKey("generation"));
    EXPECT_FALSE(Preferences::hasKey("AppVersion"));
}

TEST_F(PreferencesTest, WithoutAUsableFolderPreferencesLiveInMemoryForTheRun) {
    // A regular file stands where a parent folder is needed, so creating "file/sub" fails even for
    // root, which missing permissions would not ensure.
    ASSERT_TRUE(FileSystem::writeAllText(temp / "file", "x"));
    as.persistentDataFolder(temp / "file/sub");
    engine::LogCapture log;
    Preferences::reopen();
    EXPECT_EQ(log.warnings(),
              std::vector<std::string>{"Preferences: cannot create the folder '" +
                                       (temp / "file/sub") + "'; preferences are kept in memory"});
    // An empty path is how callers can tell that no file backs the preferences.
    EXPECT_EQ(Preferences::filePath(), "");
    ASSERT_TRUE(Preferences::setInt("count", 5));
    EXPECT_EQ(Preferences::getInt("count"), 5);
    Preferences::reopen();
    EXPECT_FALSE(Preferences::hasKey("count"));
}

// Root writes through file modes; the test runs as a user would, whoever runs it.
struct ObeyFileModes {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 of the capability interface passes 64 bits as two 32-bit halves, so two elements
    // are required. CAP_DAC_OVERRIDE lies in the first.
    __user_cap_data_struct caps[2]{};
    bool dropped = false;
    ObeyFileModes() {
        if (::geteuid() != 0 || ::syscall(SYS_capget, &header, caps) != 0) return;
        auto saved = caps[0].effective;
        // Just the effective bit is cleared. The permitted set keeps it, which is what allows the
        // destructor to raise it again.
        caps[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
        dropped = ::syscall(SYS_capset, &header, caps) == 0;
        // Puts the original mask back in memory, not in the kernel, ready for the destructor to
        // apply.
        caps[0].effective = saved;
    }
    ~ObeyFileModes() {
        if (dropped) ::syscall(SYS_capset, &header, caps);
    }
};

TEST_F(PreferencesTest, AStoreMadeWritableAgainIsWritableThoughItsJournalFilesWereReadOnly) {
    // Declared before the fork so that the child inherits the reduced capabilities too.
    ObeyFileModes asAUser;
    Preferences::close();
    // A process that ended without closing the store leaves its journal files beside it.
    const pid_t child = ::fork();
    if (child == 0) {
        Preferences::reopen();
        ::_exit(Preferences::setString("generation", "a") ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(FileSystem::fileExists(storeFile() + "-wal"));
    ASSERT_TRUE(FileSystem::fileExists(storeFile() + "-shm"));
    // The empty suffix stands for the store file itself, so all three files become read-only.
    for (const char* suffix : {"", "-wal", "-shm"})
        ASSERT_EQ(::chmod((storeFile() + suffix).c_str(), 0444), 0);
    {
        engine::LogCapture quiet;
        Preferences::reopen();
        EXPECT_FALSE(Preferences::setString("generation", "b")) << "a read-only store";
        Preferences::close();
    }
    // The store file alone gets its write permission back here. Its journal files were last set to
    // 0444, and the next reopen() has to cope with them.
    ASSERT_EQ(::chmod(storeFile().c_str(), 0644), 0); // the user gives write access back
    Preferences::reopen();
    // Shows that the original location is in use, not the in-memory fallback with its empty path.
    EXPECT_EQ(Preferences::filePath(), storeFile());
    EXPECT_TRUE(Preferences::setString("generation", "c"));
    Preferences::reopen();
    EXPECT_EQ(Preferences::getString("generation"), "c");
}

} // namespace
