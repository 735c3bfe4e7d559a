#include "engine/storage/detail/PrefsDatabase.h"

#include <limits>
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine::detail {
namespace {

// Resets the statement on every exit so that a read never holds the file's read lock.
class Use {
public:
    explicit Use(sqlite3_stmt* statement) : _statement(statement) {}
    ~Use() {
        sqlite3_reset(_statement);
        // A reset alone keeps the bindings, so they are cleared as well to free the copied key and
        // value.
        sqlite3_clear_bindings(_statement);
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

    int bind(int index, std::string_view text) {
        // SQLite takes the length as an int, so a larger size would wrap in the cast below.
        if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
            return SQLITE_TOOBIG;
        // A string_view need not end in a zero byte, hence the explicit length. SQLITE_TRANSIENT
        // makes SQLite copy the bytes, so the view may go away before the step.
        return sqlite3_bind_text(_statement, index, text.data(), static_cast<int>(text.size()),
                                 SQLITE_TRANSIENT);
    }

private:
    sqlite3_stmt* _statement;
};

int execute(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// PRAGMA quick_check answers one row "ok" for a sound file.
int checkSound(sqlite3* db) {
    sqlite3_stmt* check = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &check, nullptr);
    if (rc != SQLITE_OK) return rc;
    rc = sqlite3_step(check);
    // The text belongs to the statement and must be compared before finalize frees it.
    auto* answer = rc == SQLITE_ROW ? sqlite3_column_text(check, 0) : nullptr;
    bool sound = answer && std::string_view(reinterpret_cast<const char*>(answer)) == "ok";
    sqlite3_finalize(check);
    // A step that failed, for example on a busy file, keeps its own code so that it is not
    // mistaken for damage. Only a completed check with another answer becomes SQLITE_CORRUPT.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return rc;
    return sound ? SQLITE_OK : SQLITE_CORRUPT;
}

bool syncPath(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

} // namespace

PrefsDatabase::Opened PrefsDatabase::open(const std::string& path) {
    // A store made here is set up (its switch to WAL, its table) without a sync at each step,
    // then synced once, file and folder, before anything is stored in it: six syncs become two.
    // A power loss before then leaves at worst a damaged empty store, which is replaced; one
    // before the first commit at worst a store without its table, which is made again (the
    // first commit syncs the log that holds it).
    struct stat info {};
    const bool made = path != ":memory:" && (::stat(path.c_str(), &info) != 0 || info.st_size == 0);
    sqlite3* db = nullptr;
    int rc =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    std::unique_ptr<PrefsDatabase> database(new PrefsDatabase(db));
    if (rc == SQLITE_OK) {
        // Another process (a tool reading the store) may hold a lock for a moment.
        sqlite3_busy_timeout(db, 2000);
        if (made) rc = execute(db, "PRAGMA synchronous=OFF");
    }
    if (rc == SQLITE_OK) rc = execute(db, "PRAGMA journal_mode=WAL");
    if (rc == SQLITE_OK)
        rc = execute(db, "CREATE TABLE IF NOT EXISTS prefs (key TEXT PRIMARY KEY NOT NULL, value)");
    if (rc == SQLITE_OK && made) {
        const auto slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? "."
                                   : slash == 0               ? "/"
                                                              : path.substr(0, slash);
        if (!syncPath(path, O_RDONLY) || !syncPath(folder, O_RDONLY | O_DIRECTORY))
            rc = SQLITE_IOERR_FSYNC;
    }
    // FULL syncs the WAL on every commit: a set survives power loss, not only a crash.
    if (rc == SQLITE_OK) rc = execute(db, "PRAGMA synchronous=FULL");
    if (rc == SQLITE_OK) rc = checkSound(db);
    if (rc == SQLITE_OK) rc = database->prepareAll();
    if (rc != SQLITE_OK) {
        std::string reason =
            db && sqlite3_errcode(db) != SQLITE_OK ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        return {nullptr, rc, reason};
    }
    return {std::move(database), SQLITE_OK, {}};
}

PrefsDatabase::~PrefsDatabase() {
    sqlite3_finalize(_select);
    sqlite3_finalize(_upsert);
    sqlite3_finalize(_delete);
    sqlite3_finalize(_deleteAll);
    sqlite3_finalize(_any);
    sqlite3_close_v2(_db);
}

int PrefsDatabase::prepareAll() {
    // The column has no type, so a value keeps the type it was bound with (TEXT or INTEGER).
    const struct {
        sqlite3_stmt** statement;
        const char* sql;
    } statements[] = {
        {&_select, "SELECT value FROM prefs WHERE key = ?1"},
        {&_upsert, "INSERT INTO prefs (key, value) VALUES (?1, ?2) "
                   "ON CONFLICT (key) DO UPDATE SET value = excluded.value"},
        {&_delete, "DELETE FROM prefs WHERE key = ?1"},
        {&_deleteAll, "DELETE FROM prefs"},
        {&_any, "SELECT 1 FROM prefs LIMIT 1"},
    };
    for (auto& [statement, sql] : statements) {
        int rc = sqlite3_prepare_v3(_db, sql, -1, SQLITE_PREPARE_PERSISTENT, statement, nullptr);
        if (rc != SQLITE_OK) return rc;
    }
    return SQLITE_OK;
}

int PrefsDatabase::read(std::string_view key, Entry& entry) {
    entry = std::monostate{};
    Use use(_select);
    if (int rc = use.bind(1, key); rc != SQLITE_OK) return rc;
    int rc = sqlite3_step(_select);
    // No row means the key is absent, which is a success with the entry left at monostate.
    if (rc == SQLITE_DONE) return SQLITE_OK;
    if (rc != SQLITE_ROW) return rc;
    switch (sqlite3_column_type(_select, 0)) {
    case SQLITE_INTEGER:
        entry = static_cast<std::int64_t>(sqlite3_column_int64(_select, 0));
        break;
    case SQLITE_TEXT: {
        auto* text = reinterpret_cast<const char*>(sqlite3_column_text(_select, 0));
        // The byte count is asked for after the text, so it matches the UTF-8 form, and it keeps
        // zero bytes inside the value.
        entry = std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(_select, 0)));
        break;
    }
    default:
        entry = std::string(); // a value of another type was not written by us: the key exists
        break;
    }
    return SQLITE_OK;
}

int PrefsDatabase::writeText(std::string_view key, std::string_view value) {
    Use use(_upsert);
    int rc = use.bind(1, key);
    if (rc == SQLITE_OK) rc = use.bind(2, value);
    if (rc == SQLITE_OK) rc = sqlite3_step(_upsert);
    // A write yields no rows, so its success is SQLITE_DONE; bind and step errors pass through
    // unchanged.
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

int PrefsDatabase::writeInteger(std::string_view key, std::int64_t value) {
    Use use(_upsert);
    int rc = use.bind(1, key);
    if (rc == SQLITE_OK) rc = sqlite3_bind_int64(_upsert, 2, value);
    if (rc == SQLITE_OK) rc = sqlite3_step(_upsert);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

int PrefsDatabase::remove(std::string_view key) {
    Use use(_delete);
    int rc = use.bind(1, key);
    if (rc == SQLITE_OK) rc = sqlite3_step(_delete);
    // Deleting a key that does not exist also ends in SQLITE_DONE and so counts as success.
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

int PrefsDatabase::removeAll() {
    // Deleting from an empty store would still commit, and sync, an empty transaction.
    {
        Use use(_any);
        const int rc = sqlite3_step(_any);
        if (rc == SQLITE_DONE) return SQLITE_OK;
        if (rc != SQLITE_ROW) return rc;
    }
    Use use(_deleteAll);
    int rc = sqlite3_step(_deleteAll);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

std::string PrefsDatabase::lastError() const {
    return sqlite3_errmsg(_db);
}

bool isUnusableFile(int code) {
    // Extended codes carry the primary code in their low byte: SQLITE_BUSY_SNAPSHOT is 517, and
    // 517 & 0xff gives 5, which is SQLITE_BUSY.
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_NOMEM:
    case SQLITE_FULL:
    case SQLITE_INTERRUPT:
        return false; // the moment is bad, not the file
    default:
        return code != SQLITE_OK;
    }
}

} // namespace engine::detail
