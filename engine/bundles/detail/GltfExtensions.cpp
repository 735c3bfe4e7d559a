#include "engine/bundles/detail/GltfExtensions.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>

namespace engine::detail {

namespace {

using nlohmann::json;

constexpr std::string_view Draco = "KHR_draco_mesh_compression";
constexpr std::string_view Meshopt = "EXT_meshopt_compression";

constexpr std::string_view Supported[] = {
    "KHR_mesh_quantization", "KHR_texture_transform", "KHR_materials_emissive_strength",
    "KHR_materials_unlit",   "KHR_lights_punctual",
};

struct Chunks {
    std::string_view json;
    std::span<const std::uint8_t> bin;
};

std::uint32_t word(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The JSON and binary chunks of a GLB; false when the layout is broken (the parser then says
// how).
bool split(std::span<const std::uint8_t> bytes, Chunks& out) {
    if (bytes.size() < 20) return false;
    const std::size_t jsonLength = word(bytes.data() + 12);
    if (word(bytes.data() + 16) != 0x4E4F534Au || jsonLength > bytes.size() - 20) return false;
    out.json = {reinterpret_cast<const char*>(bytes.data() + 20), jsonLength};
    const std::size_t at = 20 + jsonLength;
    if (bytes.size() - at >= 8 && word(bytes.data() + at + 4) == 0x004E4942u) {
        const std::size_t binLength = word(bytes.data() + at);
        if (binLength <= bytes.size() - at - 8) out.bin = bytes.subspan(at + 8, binLength);
    }
    return true;
}

std::vector<std::string> names(const json& j, const char* key) {
    std::vector<std::string> out;
    if (!j.contains(key) || !j[key].is_array()) return out;
    for (const auto& e : j[key])
        if (e.is_string() && std::find(out.begin(), out.end(), e.get<std::string>()) == out.end())
            out.push_back(e.get<std::string>());
    return out;
}

std::string refusal(const std::string& name) {
    if (name == Draco)
        return "this bundle uses Draco mesh compression (" + name +
               "), which this build of the loader cannot decode: export it without Draco "
               "compression";
    if (name == Meshopt)
        return "this bundle uses meshopt compression (" + name +
               "), which this build of the loader cannot decode: export it without meshopt "
               "compression";
    return "the bundle requires the glTF extension " + name +
           ", which the loader does not support: export it without " + name;
}

} // namespace

bool extensionSupported(std::string_view name) {
    return std::find(std::begin(Supported), std::end(Supported), name) != std::end(Supported);
}

bool prepareGlb(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& decoded,
                ExtensionUse& use, std::vector<std::string>& warnings, std::string& error) {
    decoded.clear();
    Chunks chunks;
    if (!split(bytes, chunks)) return true;
    json j = json::parse(chunks.json, nullptr, false);
    if (!j.is_object()) return true; // not JSON: the parser says so
    use.used = names(j, "extensionsUsed");
    use.required = names(j, "extensionsRequired");
    // A required extension is used too, even where a writer forgot to list it so.
    for (const auto& r : use.required)
        if (std::find(use.used.begin(), use.used.end(), r) == use.used.end()) use.used.push_back(r);
    std::string refused;
    for (const auto& name : use.used) {
        if (extensionSupported(name)) continue;
        use.unsupported.push_back(name);
        const bool required =
            std::find(use.required.begin(), use.required.end(), name) != use.required.end();
        if (required)
            refused += (refused.empty() ? "" : "; ") + refusal(name);
        else
            warnings.push_back("the glTF extension " + name +
                               " is not supported and is ignored: what it adds is not shown");
    }
    if (!refused.empty()) {
        error = refused;
        return false;
    }
    return true;
}

} // namespace engine::detail
