#pragma once
// What a product beyond the two built-in names has on the AR screen, as its maker published it:
// the catalogue's optional "features" entry on the product's own item,
//
//   {"assets_name": "acme_reef", "features": {"theme": "theme_midwater",
//                                             "buttons": ["ocean_zones", "marine_library"],
//                                             "viewer": true}}
//
// "theme" names a clip of the app's sound list (file name without extension; absent: no music),
// "buttons" the browsers whose buttons show, "viewer" whether the 360° view button shows. A
// product without an entry has none of this; "varnelar_tidegrid" and "varnelar_sampletidegrid"
// keep their own features whatever the catalogue says.
//
// The start-up chain keeps the entries of each catalogue it reads in the storage root
// ("productfeatures.json"), so that the AR scene reads them in later runs too.
#include <optional>
#include <string>
#include <vector>

namespace varnelar {

struct ProductFeatures {
    static constexpr const char* FileName = "productfeatures.json";

    std::string theme;
    bool oceanZones = false, marineLibrary = false, viewer = false;

    // Keeps the entries of this catalogue text, replacing those kept before; a catalogue
    // without any leaves no file.
    static void keepFromCatalogue(const std::string& catalogue);
    // The entry of `marker`, when the last catalogue had one and the marker is not built in.
    static std::optional<ProductFeatures> of(const std::string& marker);
    static bool builtIn(const std::string& marker);
};

} // namespace varnelar
