#pragma once
// The engine log: debug, information, warning and error lines. Lines at or above the echo level
// go to stdout (warnings and errors to stderr); every attached sink gets every line, whatever the
// level, so tests attach a LogCapture and compare the exact texts.
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class LogLevel { Debug, Info, Warning, Error };

// "debug", "info", "warn" (or "warning") and "error"; nullopt for anything else.
std::optional<LogLevel> parseLogLevel(std::string_view name);

struct LogLine {
    LogLevel level;
    std::string text;
};

class Log {
public:
    static void debug(std::string_view text);
    static void info(std::string_view text);
    static void warning(std::string_view text);
    static void error(std::string_view text);

    using Sink = std::function<void(const LogLine&)>;
    // Returns a token for removeSink. Sinks are called on the thread that logs, one line at a
    // time across all threads, so a sink must not wait for another thread that logs.
    static int addSink(Sink sink);
    // Once it returns the sink is not running on any other thread and is never called again.
    static void removeSink(int token);
    // Off by default in tests that capture; on for the app.
    static void setEcho(bool toStdout);
    // Lines below this level are not echoed (sinks still get them); Info by default.
    static void setEchoLevel(LogLevel lowest);
    static LogLevel echoLevel();
};

// Collects every line logged while it lives, from any thread.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // A copy: other threads may be logging meanwhile.
    std::vector<LogLine> lines() const;
    std::vector<std::string> texts() const;
    std::vector<std::string> warnings() const;
    bool contains(std::string_view text) const;
    void clear();

private:
    mutable std::mutex _mutex;
    std::vector<LogLine> _lines;
    int _token;
};

} // namespace engine
