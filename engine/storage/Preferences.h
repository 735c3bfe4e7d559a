#pragma once
// The preference store: strings and 32-bit integers by key, one process-wide store kept in the
// SQLite file "prefs.sqlite" of the persistent data folder (Application). It opens on first use.
// Every set and delete is committed before it returns, so values survive a crash or power loss.
//
// A key holds one value: setting an integer over a string replaces it. Reading a key that is
// absent, or holds the other type, gives "" or 0. A store file that is corrupt or unreadable is
// moved aside with a warning and replaced by an empty store; if no file can be used at all the
// store lives in memory for the run. Nothing here throws.
#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

class Preferences {
public:
    static constexpr std::string_view fileName = "prefs.sqlite";

    static bool hasKey(std::string_view key);
    static std::string getString(std::string_view key);
    static std::int32_t getInt(std::string_view key);

    // False (with a warning) when the store could not be written.
    static bool setString(std::string_view key, std::string_view value);
    static bool setInt(std::string_view key, std::int32_t value);
    static bool deleteKey(std::string_view key);
    static bool deleteAll();

    // Closes the store; the next call opens it from the persistent data folder of that moment.
    static void close();
    // Closes and opens at once, as a restart of the app would.
    static void reopen();
    // The file in use (opening the store if needed); "" while the store lives in memory.
    static std::string filePath();
};

} // namespace engine
