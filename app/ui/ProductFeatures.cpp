/*
 * Carries product features from the catalogue to later readers through a small JSON file under the
 * storage root. keepFromCatalogue filters the catalogue into an object keyed by assets_name, and
 * of() looks a marker up in it, reading the file afresh at each call. With no MainPath there is no
 * file path, and both do nothing.
 */
#include "app/ui/ProductFeatures.h"

#include "app/foundation/MainPath.h"
#include "engine/core/Log.h"
#include "engine/storage/FileSystem.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace varnelar {

namespace {

std::string keptFile() {
    auto* root = MainPath::_CurrentPath.get();
    return root ? root->TmpDataPath() + ProductFeatures::FileName : std::string();
}

} // namespace

bool ProductFeatures::builtIn(const std::string& marker) {
    return marker == "varnelar_tidegrid" || marker == "varnelar_sampletidegrid";
}

void ProductFeatures::keepFromCatalogue(const std::string& catalogue) {
    const std::string path = keptFile();
    if (path.empty()) return;
    nlohmann::json kept = nlohmann::json::object();
    // Parsing without exceptions gives a discarded value for bad text; it is not an object, so it
    // ends like a catalogue without features.
    const auto tree = nlohmann::json::parse(catalogue, nullptr, false);
    if (tree.is_object() && tree.contains("data") && tree["data"].is_array() &&
        !tree["data"].empty() && tree["data"][0].is_object() && tree["data"][0].contains("items") &&
        tree["data"][0]["items"].is_array())
        for (const auto& item : tree["data"][0]["items"])
            if (item.is_object() && item.contains("features") && item["features"].is_object() &&
                item.contains("assets_name") && item["assets_name"].is_string())
                kept[item["assets_name"].get<std::string>()] = item["features"];
    std::error_code ignored;
    if (kept.empty()) {
        std::filesystem::remove(path, ignored);
        return;
    }
    // The text goes to a side file that is then renamed over the old one, so a reader does not
    // meet a half-written file under the real name.
    const std::string temporary = path + ".tmp";
    std::ofstream(temporary, std::ios::trunc) << kept.dump();
    std::filesystem::rename(temporary, path, ignored);
    if (ignored)
        engine::Log::warning("Product features not kept in " + path + ": " + ignored.message());
}

std::optional<ProductFeatures> ProductFeatures::of(const std::string& marker) {
    if (builtIn(marker)) return std::nullopt;
    const std::string path = keptFile();
    if (path.empty()) return std::nullopt;
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    const auto kept = nlohmann::json::parse(text.str(), nullptr, false);
    // The key is tested first because operator[] on a const JSON object needs it to exist.
    if (!kept.is_object() || !kept.contains(marker) || !kept[marker].is_object())
        return std::nullopt;
    const auto& entry = kept[marker];
    ProductFeatures f;
    if (entry.contains("theme") && entry["theme"].is_string()) f.theme = entry["theme"];
    if (entry.contains("buttons") && entry["buttons"].is_array())
        for (const auto& b : entry["buttons"]) {
            // Unknown names change nothing: ["ocean_zones", "other"] sets oceanZones and leaves
            // marineLibrary false.
            f.oceanZones |= b == "ocean_zones";
            f.marineLibrary |= b == "marine_library";
        }
    // The type test comes first because get<bool> throws on a value that is not a boolean.
    f.viewer =
        entry.contains("viewer") && entry["viewer"].is_boolean() && entry["viewer"].get<bool>();
    return f;
}

} // namespace varnelar
