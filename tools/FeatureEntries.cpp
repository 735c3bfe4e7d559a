/*
 * Checks a product's features text and a maker's panorama picture, returning the first problem as
 * a message for the person who publishes. featuresProblem copies accepted keys into the caller's
 * entry as it goes, while panoramaProblem looks only at the signature and the size of the picture.
 */
#include "tools/FeatureEntries.h"

#include "engine/assets/Texture.h"

namespace tools {

std::optional<std::string> featuresProblem(const std::string& text, nlohmann::ordered_json& entry) {
    const auto doc = nlohmann::ordered_json::parse(text, nullptr, false);
    // Text that does not parse gives a discarded value, which is no object either.
    if (!doc.is_object()) return "features must be one JSON object";
    // Cleared first so that nothing from an earlier call remains. After a problem it holds just
    // the keys accepted so far, so use it only when nothing was returned.
    entry = nlohmann::ordered_json::object();
    for (const auto& [key, value] : doc.items()) {
        if (key == "theme") {
            if (!value.is_string() || value.get<std::string>().empty())
                return "\"theme\" must name a clip of the app's sound list (\"theme_reef\")";
        } else if (key == "buttons") {
            if (!value.is_array()) return "\"buttons\" must be a list";
            for (const auto& b : value)
                if (b != "ocean_zones" && b != "marine_library")
                    return "\"buttons\" may hold \"ocean_zones\" and \"marine_library\", not " +
                           b.dump();
        } else if (key == "viewer") {
            if (!value.is_boolean()) return "\"viewer\" must be true or false";
        } else {
            return "unknown key \"" + key + "\" (theme, buttons and viewer are known)";
        }
        entry[key] = value;
    }
    return std::nullopt;
}

bool isPanoramaFile(const std::string& name) {
    return name.rfind("panorama_", 0) == 0;
}

std::optional<std::string> panoramaProblem(const std::string& bytes) {
    int w = 0, h = 0;
    const bool jpeg = bytes.size() > 3 && bytes.compare(0, 3, "\xFF\xD8\xFF") == 0;
    const bool png = bytes.size() > 8 && bytes.compare(0, 8, "\x89PNG\r\n\x1A\n") == 0;
    if ((!jpeg && !png) ||
        !engine::Texture::imageSize(
            {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, w, h))
        return "a panorama must be a JPEG or PNG picture";
    // 4096x2048 passes and 4096x2047 does not: the ratio must be exact.
    if (w != 2 * h || w < 512 || w > 8192)
        return "a panorama is twice as wide as high, 512 to 8192 pixels wide (this one is " +
               std::to_string(w) + "x" + std::to_string(h) + ")";
    return std::nullopt;
}

} // namespace tools
