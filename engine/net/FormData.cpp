/*
 * Builds a form body by appending each escaped name and value straight to one string, so the body
 * is ready to send after every addField.
 */
#include "engine/net/FormData.h"

namespace engine {
namespace {

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

void appendEscaped(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    // Unsigned, so that a byte such as 0xC3 gives the indexes 12 and 3, hence "%C3"; a negative
    // char would shift to a negative index.
    for (unsigned char c : text) {
        if (isUnreserved(c)) {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
}

} // namespace

void FormData::addField(std::string_view name, std::string_view value) {
    if (!_body.empty()) _body += '&'; // every field adds at least "="
    appendEscaped(_body, name);
    _body += '=';
    appendEscaped(_body, value);
}

std::string FormData::escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    appendEscaped(out, text);
    return out;
}

} // namespace engine
