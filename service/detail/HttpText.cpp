/*
 * Turns values into HTTP text and reads HTTP text back: UTC dates, content types, percent-escaped
 * paths, printable log text, ranges and entity tags. Nothing here keeps state between calls, so
 * the functions can run on several threads at once. Malformed header or path text gives a fallback
 * result instead of an exception. parseRange looks at the range alone; a caller that also has an
 * If-Range value must ask ifRangeMatches separately.
 */
#include "service/detail/HttpText.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <ctime>

namespace service::detail {
namespace {

// gmtime_r fills the caller's own struct; plain gmtime shares one static buffer, which concurrent
// calls would overwrite.
std::tm utc(std::int64_t unixSeconds) {
    std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    return tm;
}

bool endsWith(std::string_view s, std::string_view suffix) {
    // The size test must come first: with a shorter `s` the subtraction would wrap around and
    // substr would throw.
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::optional<std::int64_t> number(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The digits must fill the whole text, so "12x" fails, as does a value too large for 64 bits.
    // A minus sign parses, hence the test for negative values.
    if (ec != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

} // namespace

std::string isoTime(std::int64_t unixSeconds) {
    std::tm tm = utc(unixSeconds);
    char buf[32];
    // The input has whole seconds only, so the milliseconds are a fixed ".000".
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S.000Z", &tm);
    return buf;
}

std::string httpDate(std::int64_t unixSeconds) {
    // HTTP dates need English names, while strftime's %a and %b follow the process locale.
    static constexpr const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm tm = utc(unixSeconds);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[tm.tm_wday],
                  tm.tm_mday, months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                  tm.tm_sec);
    return buf;
}

// Suffixes are compared case-sensitively: "a.JPG" gets the generic octet-stream type.
std::string contentTypeFor(std::string_view name) {
    if (endsWith(name, ".json")) return "application/json";
    if (endsWith(name, ".jpg") || endsWith(name, ".jpeg")) return "image/jpeg";
    if (endsWith(name, ".png")) return "image/png";
    if (endsWith(name, ".glb")) return "model/gltf-binary";
    return "application/octet-stream";
}

std::string escapePath(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    appendEscapedPath(out, path);
    return out;
}

void appendEscapedPath(std::string& out, std::string_view path) {
    static constexpr char digits[] = "0123456789ABCDEF";
    // Built at compile time with one entry per byte value. "%" is not in it, so escaping an
    // already escaped path changes it again: "%20" becomes "%2520".
    static constexpr auto plain = [] {
        std::array<bool, 256> table{};
        for (int c = 0; c < 256; ++c)
            table[std::size_t(c)] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                    (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                    c == '~' || c == '/';
        return table;
    }();
    std::size_t run = 0; // start of the bytes that go as they are
    for (std::size_t i = 0; i < path.size(); ++i) {
        // Bytes from 0x80 up may be negative as plain char and would index before the table.
        const unsigned char c = static_cast<unsigned char>(path[i]);
        if (plain[c]) continue;
        // Copies the pending plain bytes in one go. For "a b" this appends "a" at i = 1, then
        // "%20" follows, run becomes 2, and the append after the loop adds "b".
        out.append(path.data() + run, i - run);
        const char escape[3] = {'%', digits[c >> 4], digits[c & 0x0f]};
        out.append(escape, 3);
        run = i + 1;
    }
    out.append(path.data() + run, path.size() - run);
}

std::string logSafe(std::string_view text, std::size_t limit) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
        // The limit counts output characters and is tested before each input byte, so a final
        // four-character escape may pass it by up to three, and the "..." comes on top.
        if (out.size() >= limit) {
            out += "...";
            break;
        }
        // Space is escaped too, so the result holds no blanks: "a b" becomes "a\x20b". Escaping
        // the backslash keeps a literal "\x20" in the input distinct from an escaped space.
        if (c >= 0x21 && c < 0x7f && c != '\\') {
            out.push_back(static_cast<char>(c));
        } else {
            out += "\\x";
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 0x0f]);
        }
    }
    return out;
}

std::string statusText(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 413:
        return "Payload Too Large";
    case 414:
        return "URI Too Long";
    case 415:
        return "Unsupported Media Type";
    case 416:
        return "Range Not Satisfiable";
    case 500:
        return "Internal Server Error";
    default:
        return status < 500 ? "Client Error" : "Server Error";
    }
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string decodePath(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    // Output is never decoded again: "%2541" gives "%41", not "A". Since "%2F" becomes "/", checks
    // on path segments belong on the decoded result.
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '%' && i + 2 < path.size()) {
            int hi = hexValue(path[i + 1]), lo = hexValue(path[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(char(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(path[i]);
    }
    return out;
}

RangeRequest parseRange(std::string_view header, std::int64_t size) {
    header = trim(header);
    static constexpr std::string_view unit = "bytes=";
    if (header.size() < unit.size() || header.substr(0, unit.size()) != unit) return {};
    std::string_view range = trim(header.substr(unit.size()));
    if (range.find(',') != std::string_view::npos) return {};
    std::size_t dash = range.find('-');
    if (dash == std::string_view::npos) return {};
    auto first = range.substr(0, dash), last = range.substr(dash + 1);
    RangeRequest unsatisfiable{RangeKind::Unsatisfiable, {0, 0}};
    // "-N" asks for the last N bytes: "bytes=-200" of 1000 gives first 800, length 200. An N above
    // the size yields the whole file.
    if (first.empty()) {
        auto suffix = number(last);
        if (!suffix) return {};
        if (*suffix == 0 || size == 0) return unsatisfiable;
        std::int64_t length = std::min(*suffix, size);
        return {RangeKind::Satisfiable, {size - length, length}};
    }
    auto from = number(first);
    if (!from) return {};
    std::int64_t to = size - 1;
    if (!last.empty()) {
        auto end = number(last);
        // Compared before the end is clamped, so a reversed range counts as malformed, not as
        // unsatisfiable.
        if (!end || *end < *from) return {};
        // An end past the file is cut to its last byte: "bytes=900-5000" of 1000 gives first 900,
        // length 100.
        to = std::min(*end, size - 1);
    }
    // Must precede the length calculation, which would give zero or less here. An empty file
    // always ends up unsatisfiable for a well-formed range.
    if (*from >= size) return unsatisfiable;
    return {RangeKind::Satisfiable, {*from, to - *from + 1}};
}

bool ifRangeMatches(std::string_view ifRange, std::string_view etag,
                    std::string_view lastModified) {
    ifRange = trim(ifRange);
    if (ifRange.empty()) return false;
    if (ifRange.front() == '"') return ifRange == etag;
    // A weak tag does not promise identical bytes, so a part could not safely be joined to what
    // the client already holds.
    if (ifRange.substr(0, 2) == "W/") return false;
    // Dates are compared as text, so even a later date does not match.
    return ifRange == lastModified;
}

bool etagMatches(std::string_view ifNoneMatch, std::string_view etag) {
    std::size_t start = 0;
    for (;;) {
        std::size_t end = ifNoneMatch.find(',', start);
        std::string_view item = trim(ifNoneMatch.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start));
        // Weak comparison is enough here, as no partial bodies are joined. Only the client's item
        // loses its "W/", so `etag` has to come without one.
        if (item.substr(0, 2) == "W/") item.remove_prefix(2);
        if (item == "*" || item == etag) return true;
        if (end == std::string_view::npos) return false;
        start = end + 1;
    }
}

} // namespace service::detail
