/*
 * Builds the escaped text byte by byte, so a multi-byte UTF-8 character becomes several %XX
 * groups.
 */
#include "app/foundation/UriEscape.h"

#include <cstdio>
#include <string_view>

namespace varnelar {

std::string escapeUriString(std::string_view text) {
    static constexpr std::string_view keep = "-_.~:/?#[]@!$&'()*+,;=";
    std::string out;
    out.reserve(text.size());
    // Unsigned, so that bytes from 0x80 up print as two hex digits and not sign-extended.
    for (unsigned char c : text) {
        bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (alnum || keep.find(static_cast<char>(c)) != std::string_view::npos) {
            out += static_cast<char>(c);
        } else {
            // Holds "%", two digits and the terminating null.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

} // namespace varnelar
