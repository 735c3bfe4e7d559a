#pragma once
// The optional parts of a content source beyond markers and bundles, as publish checks them:
// a product's features (markers/<name>.json, written into the catalogue as the "features" entry
// of the product's item) and a maker's panorama pictures (bundles/panorama_<station>).
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace tools {

// markers/<name>.json: {"theme": "theme_midwater", "buttons": ["ocean_zones",
// "marine_library"], "viewer": true}, every key optional, nothing else. Fills `entry` with the
// catalogue's entry, or returns what is wrong.
std::optional<std::string> featuresProblem(const std::string& text, nlohmann::ordered_json& entry);

// bundles/panorama_<station>: a JPEG or PNG twice as wide as high, 512 to 8192 pixels wide.
bool isPanoramaFile(const std::string& name);
std::optional<std::string> panoramaProblem(const std::string& bytes);

} // namespace tools
