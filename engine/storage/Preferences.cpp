/*
 * Keeps one process-wide key-value store behind a mutex and decides what becomes of it when its
 * SQLite file cannot be used. Each public call takes the lock, and all but close() open the store
 * if none is held. Opening tries the file in the data folder, moves a bad file aside for a fresh
 * one, and falls back to a database in memory. Of the helpers, read and write take the lock
 * themselves; the others that work on the Store expect it held, and since the mutex is not
 * recursive they must not call back into the public methods.
 */
#include "engine/storage/Preferences.h"

#include "engine/core/Log.h"
#include "engine/platform/Application.h"
#include "engine/storage/FileSystem.h"
#include "engine/storage/detail/PrefsDatabase.h"

#include <ctime>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine {
namespace {

using detail::PrefsDatabase;
namespace stdfs = std::filesystem;

constexpr int ok = 0;
// SQLite result codes are never negative, so this cannot be mistaken for one.
constexpr int notOpen = -1;

// The mutex guards both other fields. A null database means closed or not yet opened, and the path
// is then empty too.
struct Store {
    std::mutex mutex;
    std::unique_ptr<PrefsDatabase> database;
    std::string path; // "" while in memory
};

Store& store() {
    static Store s;
    return s;
}

// The path is cleared so that filePath() does not name a file that is not in use. Values set from
// here on are lost when the database is dropped.
void keepInMemory(Store& s) {
    s.path.clear();
    s.database = PrefsDatabase::open(":memory:").database;
}

std::string timestamp() {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

// Looks at the name itself without following links, so a dangling symlink also counts as taken.
bool taken(const std::string& path) {
    std::error_code error;
    return stdfs::exists(stdfs::symlink_status(path, error));
}

// Renaming onto an existing file would replace it, so a second bad store within the same second
// gets "-2" after its timestamp, the next "-3".
std::string asideName(const std::string& path) {
    std::string base = path + ".corrupt-" + timestamp();
    std::string name = base;
    for (int n = 2; taken(name); ++n)
        name = base + "-" + std::to_string(n);
    return name;
}

// Committed changes may still sit in the write-ahead log, so it goes aside with its store.
bool moveAside(const std::string& path, const std::string& aside) {
    std::error_code error;
    // The store goes first: if its rename fails, the log has not been touched and the two still
    // belong together.
    stdfs::rename(path, aside, error);
    if (error) return false;
    // SQLite looks for a log under the store's name plus "-wal", so the suffix stays last and the
    // moved pair can still be opened.
    if (taken(path + "-wal")) stdfs::rename(path + "-wal", aside + "-wal", error);
    return true;
}

void replaceBadFile(Store& s, const std::string& path, const std::string& reason) {
    s.database.reset();
    std::string aside = asideName(path);
    std::string problem =
        "Preferences: the store file '" + path + "' is corrupt or unreadable (" + reason + ")";
    if (!moveAside(path, aside)) {
        Log::warning(problem + " and cannot be moved aside; preferences are kept in memory");
        keepInMemory(s);
        return;
    }
    Log::warning(problem + "; moved it to '" + aside + "' and started an empty store");
    // The old name is free now, so this creates a new file. A second failure goes to memory
    // instead of moving files again, so there is no loop.
    auto fresh = PrefsDatabase::open(path);
    if (!fresh.database) {
        Log::warning("Preferences: cannot create '" + path + "' (" + fresh.reason +
                     "); preferences are kept in memory");
        keepInMemory(s);
        return;
    }
    s.database = std::move(fresh.database);
    s.path = path;
}

// SQLite opens a store read-only, for good, when its -wal or -shm file cannot be written, also
// after the store itself was made writable again: our own journal files follow the store's mode.
void matchJournalModes(const std::string& path) {
    struct stat store {};
    // A store that is missing, or that the effective user may not write, leaves its journals
    // alone.
    if (::stat(path.c_str(), &store) != 0 ||
        ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
        return;
    for (const char* suffix : {"-wal", "-shm"}) {
        const std::string journal = path + suffix;
        struct stat info {};
        // Only regular files of our own that lack owner write are changed; lstat keeps chmod from
        // following a symlink. Bits are added, never taken: a 0444 journal beside a 0644 store
        // becomes 0644.
        if (::lstat(journal.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            info.st_uid == ::geteuid() && (info.st_mode & S_IWUSR) == 0)
            ::chmod(journal.c_str(), (info.st_mode | (store.st_mode & 0666)) & 0777);
    }
}

void open(Store& s) {
    std::string folder = Application::persistentDataFolder();
    std::string path = folder + "/" + std::string(Preferences::fileName);
    if (!FileSystem::createDirectory(folder)) {
        Log::warning("Preferences: cannot create the folder '" + folder +
                     "'; preferences are kept in memory");
        keepInMemory(s);
        return;
    }
    // Has to come before the open, which is when SQLite settles whether it can write the journals.
    matchJournalModes(path);
    auto opened = PrefsDatabase::open(path);
    if (opened.database) {
        s.database = std::move(opened.database);
        s.path = path;
    } else if (detail::isUnusableFile(opened.code)) {
        replaceBadFile(s, path, opened.reason);
    } else {
        // A locked store or a full disk says nothing against the file, so it stays in place with
        // its values. The store in memory serves until close() or reopen().
        Log::warning("Preferences: cannot open '" + path + "' (" + opened.reason +
                     "); preferences are kept in memory");
        keepInMemory(s);
    }
}

// Runs one operation, opening the store first if needed. A file damaged while open shows as a
// failed operation here and is set aside on the next open.
template <class Operation> int run(Store& s, Operation operation) {
    if (!s.database) open(s);
    // Still null when even the database in memory could not be opened; the next operation then
    // tries again from the file.
    if (!s.database) return notOpen;
    return operation(*s.database);
}

// Gives the connection's latest error, so call it under the same lock as the failed operation,
// before another one runs.
std::string describeFailure(Store& s) {
    if (!s.database) return "no store";
    return s.database->lastError();
}

PrefsDatabase::Entry read(std::string_view key) {
    auto& s = store();
    std::lock_guard lock(s.mutex);
    PrefsDatabase::Entry entry;
    int rc = run(s, [&](PrefsDatabase& db) { return db.read(key, entry); });
    if (rc != ok) {
        Log::warning("Preferences: cannot read key '" + std::string(key) + "' (" +
                     describeFailure(s) + ")");
        // An empty entry, so to callers a failed read looks like an absent key.
        return {};
    }
    return entry;
}

template <class Operation> bool write(std::string_view key, Operation operation) {
    auto& s = store();
    std::lock_guard lock(s.mutex);
    int rc = run(s, operation);
    if (rc != ok) {
        Log::warning("Preferences: cannot write key '" + std::string(key) + "' (" +
                     describeFailure(s) + ")");
        return false;
    }
    return true;
}

} // namespace

// A value of either type counts, even "" or 0, which the getters alone cannot tell from an absent
// key.
bool Preferences::hasKey(std::string_view key) {
    return !std::holds_alternative<std::monostate>(read(key));
}

std::string Preferences::getString(std::string_view key) {
    auto entry = read(key);
    if (auto* text = std::get_if<std::string>(&entry)) return std::move(*text);
    return {};
}

std::int32_t Preferences::getInt(std::string_view key) {
    auto entry = read(key);
    auto* integer = std::get_if<std::int64_t>(&entry);
    // The database holds 64-bit integers. One outside the range reads as 0 instead of wrapping:
    // 2147483648 would otherwise come back as -2147483648.
    if (!integer || *integer < std::numeric_limits<std::int32_t>::min() ||
        *integer > std::numeric_limits<std::int32_t>::max())
        return 0;
    return static_cast<std::int32_t>(*integer);
}

bool Preferences::setString(std::string_view key, std::string_view value) {
    return write(key, [&](PrefsDatabase& db) { return db.writeText(key, value); });
}

bool Preferences::setInt(std::string_view key, std::int32_t value) {
    return write(key, [&](PrefsDatabase& db) { return db.writeInteger(key, value); });
}

// Deleting an absent key is a success: the statement completes without matching a row.
bool Preferences::deleteKey(std::string_view key) {
    return write(key, [&](PrefsDatabase& db) { return db.remove(key); });
}

bool Preferences::deleteAll() {
    auto& s = store();
    std::lock_guard lock(s.mutex);
    if (run(s, [](PrefsDatabase& db) { return db.removeAll(); }) != ok) {
        Log::warning("Preferences: cannot delete all keys (" + describeFailure(s) + ")");
        return false;
    }
    return true;
}

void Preferences::close() {
    auto& s = store();
    std::lock_guard lock(s.mutex);
    s.database.reset();
    s.path.clear();
}

// Repeats the steps of close() because calling it would lock the mutex twice. Under one lock, no
// other thread can open the store in between.
void Preferences::reopen() {
    auto& s = store();
    std::lock_guard lock(s.mutex);
    s.database.reset();
    s.path.clear();
    open(s);
}

std::string Preferences::filePath() {
    auto& s = store();
    std::lock_guard lock(s.mutex);
    if (!s.database) open(s);
    return s.path;
}

} // namespace engine
