#include "engine/core/Log.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace engine {
namespace {

struct LogState {
    std::mutex mutex;
    std::vector<std::pair<int, Log::Sink>> sinks;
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
    std::vector<Log::Sink> sinks;
    bool echo;
    {
        std::lock_guard lock(s.mutex);
        for (auto& [token, sink] : s.sinks)
            sinks.push_back(sink);
        echo = s.echo && level >= s.echoLevel;
    }
    if (echo) {
        const char* prefix = level == LogLevel::Warning ? "warning: "
                             : level == LogLevel::Error ? "error: "
                                                        : "";
        std::FILE* out = level >= LogLevel::Warning ? stderr : stdout;
        std::fprintf(out, "%s%.*s\n", prefix, static_cast<int>(text.size()), text.data());
        std::fflush(out);
    }
    for (auto& sink : sinks)
        sink(line);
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
    s.sinks.emplace_back(s.nextToken, std::move(sink));
    return s.nextToken++;
}

void Log::removeSink(int token) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    std::erase_if(s.sinks, [token](auto& entry) { return entry.first == token; });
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
    : _token(Log::addSink([this](const LogLine& line) { _lines.push_back(line); })) {}

LogCapture::~LogCapture() {
    Log::removeSink(_token);
}

std::vector<std::string> LogCapture::texts() const {
    std::vector<std::string> out;
    for (auto& l : _lines)
        out.push_back(l.text);
    return out;
}

std::vector<std::string> LogCapture::warnings() const {
    std::vector<std::string> out;
    for (auto& l : _lines)
        if (l.level == LogLevel::Warning) out.push_back(l.text);
    return out;
}

bool LogCapture::contains(std::string_view text) const {
    return std::any_of(_lines.begin(), _lines.end(), [&](auto& l) { return l.text == text; });
}

} // namespace engine
