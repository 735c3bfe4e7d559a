#include "tools/ContentCheck.h"

#include <stb/stb_image.h>
#include <tiny_gltf.h>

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
    unsigned char* pixels = stbi_load_from_memory(data, int(bytes.size()), &w, &h, &channels, 0);
    if (!pixels) return std::string("the JPEG file does not decode: ") + stbi_failure_reason();
    stbi_image_free(pixels);
    return std::nullopt;
}

std::optional<std::string> bundleProblem(std::string_view bytes, const std::string& rootName) {
    auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    if (bytes.size() < 12 || std::memcmp(data, "glTF", 4) != 0)
        return "not a glTF binary file (no \"glTF\" header)";
    std::uint32_t version = 0, length = 0;
    std::memcpy(&version, data + 4, 4);
    std::memcpy(&length, data + 8, 4);
    if (version != 2) return "glTF version " + std::to_string(version) + ", expected 2";
    if (length != bytes.size())
        return "the glTF binary says it is " + std::to_string(length) + " bytes but the file has " +
               std::to_string(bytes.size());
    tinygltf::Model model;
    tinygltf::TinyGLTF loader;
    std::string err, warn;
    if (!loader.LoadBinaryFromMemory(&model, &err, &warn, data, unsigned(bytes.size())))
        return "the glTF binary does not load: " + (err.empty() ? warn : err);
    bool found = std::any_of(model.nodes.begin(), model.nodes.end(),
                             [&](const tinygltf::Node& n) { return n.name == rootName; });
    if (!found) return "the glTF binary holds no node named \"" + rootName + "\"";
    return std::nullopt;
}

} // namespace tools
