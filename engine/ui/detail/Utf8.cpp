/*
 * Decodes one code point per call: the lead byte gives the length, the smallest value allowed and
 * the first bits, and each continuation byte adds six more. On entry i must be below text.size();
 * it moves on at least one byte, so a loop over the text ends.
 */
#include "engine/ui/detail/Utf8.h"

namespace engine::detail {

char32_t nextCodepoint(std::string_view text, std::size_t& i) {
    constexpr char32_t Bad = 0xFFFD;
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b0 = byte(i);
    int length = 0;
    char32_t cp = 0, min = 0;
    if (b0 < 0x80) {
        ++i;
        return b0;
    } else if ((b0 & 0xE0) == 0xC0) {
        length = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        ++i;
        return Bad;
    }
    if (i + length > text.size()) {
        ++i;
        return Bad;
    }
    for (int k = 1; k < length; ++k) {
        const unsigned char b = byte(i + k);
        if ((b & 0xC0) != 0x80) {
            // Only the lead byte is skipped, so the byte that broke the sequence is decoded
            // afresh.
            ++i;
            return Bad;
        }
        // E2 82 AC builds 2, 0x82, then 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    i += length;
    // Overlong forms, surrogates and values past Unicode are not text.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return Bad;
    return cp;
}

} // namespace engine::detail
