#pragma once
// UTF-8 decoding; malformed bytes decode as U+FFFD, one per bad byte.
#include <cstddef>
#include <string_view>

namespace engine::detail {

// Decodes the code point at text[i] and advances i past it.
char32_t nextCodepoint(std::string_view text, std::size_t& i);

} // namespace engine::detail
