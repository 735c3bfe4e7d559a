#include "engine/core/Log.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>

namespace engine {
namespace {

struct SinkEntry {
    int token;
    Log::Sink sink;
    bool live = true;
};

// One lock orders every line: the echo and each sink see lines one at a time, in one order, so a
// sink needs no locking of its own. It is recursive so that a sink may log or remove a sink;
// removeSink() takes it, so once it returns no call of that sink is running on another thread.
struct LogState {
    std::recursive_mutex mutex;
    std::vector<std::shared_ptr<SinkEntry>> sinks;
    int nextToken = 1;
    bool echo = true;
    LogLevel echoLevel = LogLevel::Info;
};

LogState& state() {
    static LogState s;
    return s;
}

void emit(LogLevel level, std::string_view text) {
    LogLine line{level, std::string(text)};
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (s.echo && level >= s.echoLevel) {
        const char* prefix = level == LogLevel::Warning ? "warning: "
                             : level == LogLevel::Error ? "error: "
                                                        : "";
        std::FILE* out = level >= LogLevel::Warning ? stderr : stdout;
        std::fprintf(out, "%s%.*s\n", prefix, static_cast<int>(text.size()), text.data());
        std::fflush(out);
    }
    // A sink may add or remove sinks (itself included) while it runs: walk a copy, skip the
    // removed ones.
    const auto sinks = s.sinks;
    for (auto& entry : sinks)
        if (entry->live) entry->sink(line);
}

} // namespace

std::optional<LogLevel> parseLogLevel(std::string_view name) {
    if (name == "debug") return LogLevel::Debug;
    if (name == "info") return LogLevel::Info;
    if (name == "warn" || name == "warning") return LogLevel::Warning;
    if (name == "error") return LogLevel::Error;
    return std::nullopt;
}

void Log::debug(std::string_view text) {
    emit(LogLevel::Debug, text);
}
void Log::info(std::string_view text) {
    emit(LogLevel::Info, text);
}
void Log::warning(std::string_view text) {
    emit(LogLevel::Warning, text);
}

void Log::error(std::string_view text) {
    emit(LogLevel::Error, text);
}

int Log::addSink(Sink sink) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.sinks.push_back(std::make_shared<SinkEntry>(SinkEntry{s.nextToken, std::move(sink)}));
    return s.nextToken++;
}

void Log::removeSink(int token) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    std::erase_if(s.sinks, [token](auto& entry) {
        if (entry->token != token) return false;
        entry->live = false;
        return true;
    });
}

void Log::setEcho(bool toStdout) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.echo = toStdout;
}

void Log::setEchoLevel(LogLevel lowest) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.echoLevel = lowest;
}

LogLevel Log::echoLevel() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.echoLevel;
}

LogCapture::LogCapture()
    : _token(Log::addSink([this](const LogLine& line) {
          std::lock_guard lock(_mutex);
          _lines.push_back(line);
      })) {}

LogCapture::~LogCapture() {
    Log::removeSink(_token);
}

std::vector<LogLine> LogCapture::lines() const {
    std::lock_guard lock(_mutex);
    return _lines;
}

void LogCapture::clear() {
    std::lock_guard lock(_mutex);
    _lines.clear();
}

std::vector<std::string> LogCapture::texts() const {
    std::vector<std::string> out;
    for (auto& l : lines())
        out.push_back(l.text);
    return out;
}

std::vector<std::string> LogCapture::warnings() const {
    std::vector<std::string> out;
    for (auto& l : lines())
        if (l.level == LogLevel::Warning) out.push_back(l.text);
    return out;
}

bool LogCapture::contains(std::string_view text) const {
    const auto all = lines();
    return std::any_of(all.begin(), all.end(), [&](auto& l) { return l.text == text; });
}

} // namespace engine
