/*
 * Judges content names, JPEG pictures and glTF bundles from bytes held in memory, and rescales the
 * root node of a bundle. The checks stop at the first problem and return its text, so an empty
 * result means the input passed. scaleGlbRoot is the other way round: it returns the new file, and
 * an empty result means it could not be made. No state is kept between calls, so they can come in
 * any order.
 */
#include "tools/ContentCheck.h"

#include <nlohmann/json.hpp>
#include <stb/stb_image.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace tools {

std::optional<std::string> contentNameProblem(std::string_view name) {
    if (name.empty()) return "the name is empty";
    if (std::any_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
        return "the name is not lower case";
    bool plain = std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
    if (!plain) return "the name may only hold the letters a-z, digits, '_' and '-'";
    return std::nullopt;
}

std::optional<std::string> jpegProblem(std::string_view bytes) {
    auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    if (bytes.size() < 4 || data[0] != 0xFF || data[1] != 0xD8 || data[2] != 0xFF)
        return "not a JPEG file (no JPEG start marker)";
    // A cut-off file still decodes into a partly grey picture; its end marker is missing.
    std::string_view tail = bytes.substr(bytes.size() - std::min<std::size_t>(bytes.size(), 64));
    // The last 64 bytes are searched, not just the last two, so a few bytes after the marker do no
    // harm. A 1000-byte file is searched from offset 936.
    if (tail.find("\xFF\xD9") == std::string_view::npos)
        return "the JPEG file is cut off (no end marker)";
    int w = 0, h = 0, channels = 0;
    // The header first: a picture far larger than any print needs is refused before it is
    // decoded into memory (and before every device decodes it again).
    if (!stbi_info_from_memory(data, int(bytes.size()), &w, &h, &channels))
        return std::string("the JPEG file does not decode: ") + stbi_failure_reason();
    if (w > MaxMarkerSide || h > MaxMarkerSide)
        return "the picture is " + std::to_string(w) + "x" + std::to_string(h) +
               " pixels; marker images may be at most " + std::to_string(MaxMarkerSide) +
               " pixels a side";
    // The pixels are freed at once: decoding is the test itself, since a good header says nothing
    // about the data behind it.
    unsigned char* pixels = stbi_load_from_memory(data, int(bytes.size()), &w, &h, &channels, 0);
    if (!pixels) return std::string("the JPEG file does not decode: ") + stbi_failure_reason();
    stbi_image_free(pixels);
    return std::nullopt;
}

engine::BundleVerdict bundleVerdict(std::string_view bytes, const std::string& rootName) {
    return engine::checkBundle({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()},
                               rootName);
}

std::optional<std::string> bundleProblem(std::string_view bytes, const std::string& rootName) {
    auto verdict = bundleVerdict(bytes, rootName);
    if (verdict.ok()) return std::nullopt;
    return verdict.error;
}

std::optional<std::string> scaleGlbRoot(std::string_view bytes, const std::string& rootName,
                                        float factor) {
    // GLB: a 12-byte header, a JSON chunk (length, "JSON", text padded with spaces), then the
    // binary chunk, copied as it is.
    auto u32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    // 20 bytes are the file header plus the length and type of the first chunk, so the reads at 12
    // and 16 stay inside the input.
    if (bytes.size() < 20 || bytes.substr(0, 4) != "glTF" || u32(16) != 0x4E4F534A)
        return std::nullopt;
    const std::size_t jsonLength = u32(12);
    if (jsonLength > bytes.size() - 20) return std::nullopt;
    // With false as the last argument a parse error gives a discarded value instead of an
    // exception, and the ordered type keeps the file's key order for the dump.
    auto doc = nlohmann::ordered_json::parse(bytes.substr(20, jsonLength), nullptr, false);
    if (doc.is_discarded() || !doc.contains("nodes") || !doc["nodes"].is_array())
        return std::nullopt;
    bool found = false;
    for (auto& node : doc["nodes"]) {
        if (!node.is_object() || node.value("name", std::string()) != rootName) continue;
        if (node.contains("matrix") && node["matrix"].is_array() && node["matrix"].size() == 16) {
            // Column-major: the first three columns carry the scale.
            for (int i = 0; i < 12; ++i)
                node["matrix"][i] = node["matrix"][i].get<double>() * factor;
        } else {
            // A node without a scale has glTF's default of 1, 1, 1, so a factor of 0.25 gives it
            // 0.25 on each axis.
            auto scale = node.value("scale", std::vector<double>{1, 1, 1});
            if (scale.size() != 3) scale = {1, 1, 1};
            for (auto& v : scale)
                v *= factor;
            node["scale"] = scale;
        }
        found = true;
        break; // the template is the first node of that name
    }
    if (!found) return std::nullopt;
    std::string json = doc.dump();
    // GLB chunks are multiples of 4 bytes long: 101 bytes of JSON get three spaces and become 104.
    while (json.size() % 4)
        json += ' ';
    // The header is copied with the old total length in bytes 8 to 11, which is overwritten once
    // the new size is known.
    std::string out(bytes.substr(0, 12));
    auto put = [&](std::uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
    put(static_cast<std::uint32_t>(json.size()));
    put(0x4E4F534A);
    out += json;
    out += bytes.substr(20 + jsonLength);
    const auto total = static_cast<std::uint32_t>(out.size());
    std::memcpy(out.data() + 8, &total, 4);
    return out;
}

} // namespace tools
