#pragma once
// One open preference file: the SQLite connection and its prepared statements. Private to
// Preferences, which owns the policy (where the file lives, what to do when it is bad).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

struct sqlite3;
struct sqlite3_stmt;

namespace engine::detail {

class PrefsDatabase {
public:
    // What a key holds: nothing, an integer or a text.
    using Entry = std::variant<std::monostate, std::int64_t, std::string>;

    struct Opened {
        std::unique_ptr<PrefsDatabase> database; // null when the file cannot be used
        int code = 0;                            // the SQLite result code of the failure
        std::string reason;                      // SQLite's text for it
    };
    // Opens or creates the store at path (":memory:" for one that lives only in memory),
    // switches it to WAL and checks that the file is sound.
    static Opened open(const std::string& path);

    ~PrefsDatabase();
    PrefsDatabase(const PrefsDatabase&) = delete;
    PrefsDatabase& operator=(const PrefsDatabase&) = delete;

    // Each returns a SQLite result code (0 on success); every write is its own committed
    // transaction.
    int read(std::string_view key, Entry& entry);
    int writeText(std::string_view key, std::string_view value);
    int writeInteger(std::string_view key, std::int64_t value);
    int remove(std::string_view key);
    int removeAll();

    std::string lastError() const;

private:
    explicit PrefsDatabase(sqlite3* db) : _db(db) {}
    int prepareAll();

    sqlite3* _db;
    sqlite3_stmt* _select = nullptr;
    sqlite3_stmt* _upsert = nullptr;
    sqlite3_stmt* _delete = nullptr;
    sqlite3_stmt* _deleteAll = nullptr;
    sqlite3_stmt* _any = nullptr;
};

// A failure on opening that means the file cannot be used (not a database, damaged,
// unreadable), as opposed to a busy moment or a full disk.
bool isUnusableFile(int code);

} // namespace engine::detail
