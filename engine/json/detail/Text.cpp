/*
 * Appends single values as JSON text: strings and doubles through the JSON library, for its
 * escaping and number format, and integers directly through std::to_chars.
 */
#include "engine/json/detail/Text.h"

#include <charconv>
#include <nlohmann/json.hpp>

namespace engine::json::detail {
namespace {

template <class Integer> void appendDecimal(std::string& out, Integer number) {
    // The longest 64-bit values, such as -9223372036854775808, take 20 characters, so to_chars
    // always has room.
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    out.append(digits, end);
}

std::string compact(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace

void appendQuoted(std::string& out, std::string_view text) {
    out += compact(nlohmann::json(std::string(text)));
}

void appendNumber(std::string& out, double number) {
    out += compact(nlohmann::json(number));
}

void appendInteger(std::string& out, std::int64_t number) {
    appendDecimal(out, number);
}

void appendUnsigned(std::string& out, std::uint64_t number) {
    appendDecimal(out, number);
}

} // namespace engine::json::detail
