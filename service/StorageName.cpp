/*
 * Judges a name by its text alone, without touching the file system, and returns the reason for
 * the first rule it breaks, or nullopt when it breaks none.
 */
#include "service/StorageName.h"

#include "service/detail/HttpText.h"

#include <cctype>

namespace service {
namespace {

bool hasEncodedSeparatorOrDot(std::string_view name) {
    // Written as i + 2 < size() because size() - 2 would wrap around for names shorter than two
    // characters.
    for (std::size_t i = 0; i + 2 < name.size(); ++i) {
        if (name[i] != '%') continue;
        int hi = detail::hexValue(name[i + 1]), lo = detail::hexValue(name[i + 2]);
        if (hi < 0 || lo < 0) continue;
        // "%2e" gives 2 * 16 + 14 = 46, which is '.'.
        int byte = hi * 16 + lo;
        if (byte == '.' || byte == '/' || byte == '\\' || byte == 0) return true;
    }
    return false;
}

} // namespace

std::optional<std::string> storageNameProblem(std::string_view name) {
    if (name.empty()) return "empty name";
    if (name.find('\0') != std::string_view::npos) return "NUL byte in name";
    if (name.find('\\') != std::string_view::npos) return "backslash in name";
    if (name.front() == '/') return "absolute name";
    if (hasEncodedSeparatorOrDot(name)) return "percent-encoded dot, slash, backslash or NUL";
    std::size_t start = 0;
    for (;;) {
        std::size_t end = name.find('/', start);
        std::string_view segment = name.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // A trailing slash ends here too: for "a/" start becomes 2, the size of the name, and the
        // last segment is empty.
        if (segment.empty()) return "empty segment in name";
        if (segment == "." || segment == "..") return "'.' or '..' segment in name";
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return std::nullopt;
}

} // namespace service
