/*
 * Recognises file URLs and turns them into file-system paths. filePathFromUrl drops the scheme,
 * checks and drops an optional host, requires a leading slash and decodes the rest in a single
 * pass.
 */
#include "engine/net/detail/FileUrl.h"

#include <cctype>

namespace engine::detail {
namespace {

constexpr std::string_view scheme = "file:";

// `prefix` must be in lower case, as only `text` is folded.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

bool isFileUrl(std::string_view url) {
    return startsWithNoCase(url, scheme);
}

std::optional<std::string> filePathFromUrl(std::string_view url) {
    if (!isFileUrl(url)) return std::nullopt;
    std::string_view rest = url.substr(scheme.size());
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        std::size_t slash = rest.find('/');
        if (slash == std::string_view::npos) return std::nullopt;
        std::string_view host = rest.substr(0, slash);
        // The size test is needed because startsWithNoCase alone would also accept "localhost2".
        bool local = host.empty() || (host.size() == 9 && startsWithNoCase(host, "localhost"));
        if (!local) return std::nullopt;
        rest.remove_prefix(slash);
    }
    if (!rest.starts_with('/')) return std::nullopt;

    std::string path;
    path.reserve(rest.size());
    for (std::size_t i = 0; i < rest.size(); ++i) {
        // An escape needs two more characters, so a final "%4" is kept as text. "%41" becomes 4 *
        // 16 + 1 = 65, an "A"; "%2520" becomes "%20" and is not decoded again, because i moves
        // past the digits it used.
        int high = i + 2 < rest.size() && rest[i] == '%' ? hexValue(rest[i + 1]) : -1;
        int low = high >= 0 ? hexValue(rest[i + 2]) : -1;
        if (low >= 0) {
            path += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            path += rest[i];
        }
    }
    // A NUL would silently cut the path short at the file system.
    if (path.find('\0') != std::string::npos) return std::nullopt;
    return path;
}

} // namespace engine::detail
