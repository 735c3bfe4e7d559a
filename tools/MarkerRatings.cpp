/*
 * Decodes an image file held in memory, passes it to the engine's marker rating, and turns a
 * rating into one line of text.
 */
#include "tools/MarkerRatings.h"

#include <stb/stb_image.h>

namespace tools {

engine::tracking::MarkerRating rateMarkerBytes(std::string_view bytes) {
    int w = 0, h = 0, channels = 0;
    // The final 3 forces RGB whatever the file holds, so the buffer is w * h * 3 bytes.
    unsigned char* pixels =
        stbi_load_from_memory(reinterpret_cast<const unsigned char*>(bytes.data()),
                              int(bytes.size()), &w, &h, &channels, 3);
    if (!pixels) {
        engine::tracking::MarkerRating r;
        r.reasons.push_back("does not decode");
        return r;
    }
    // Widening w first keeps the whole product in size_t instead of int.
    engine::tracking::RgbImage image{w, h, {pixels, pixels + std::size_t(w) * h * 3}};
    stbi_image_free(pixels);
    return engine::tracking::rateMarker(image);
}

std::string describeRating(const std::string& what, const engine::tracking::MarkerRating& rating) {
    std::string text = what + " rates " + std::to_string(rating.score) + "/100";
    for (std::size_t i = 0; i < rating.reasons.size(); ++i)
        text += (i ? ", " : ": ") + rating.reasons[i];
    return text;
}

} // namespace tools
