#pragma once
// Compact JSON text of single values, for the record writer.
#include <cstdint>
#include <string>
#include <string_view>

namespace engine::json::detail {

// A quoted, escaped JSON string; invalid UTF-8 is written as U+FFFD.
void appendQuoted(std::string& out, std::string_view text);
// The shortest text that reads back as the same double; NaN and infinities as null.
void appendNumber(std::string& out, double number);
void appendInteger(std::string& out, std::int64_t number);
void appendUnsigned(std::string& out, std::uint64_t number);

} // namespace engine::json::detail
