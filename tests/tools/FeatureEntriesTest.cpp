// A product's features (markers/<name>.json) and a maker's panoramas (bundles/panorama_<station>)
// as publish takes them into the storage, and what it refuses.
#include "engine/assets/Texture.h"
#include "service/TestContentService.h"
#include "tools/Publisher.h"
#include "tools/SampleContent.h"

#include "Files.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using toolstest::readFile;
using toolstest::writeFile;

std::string png(int w, int h) {
    auto t = engine::Texture::create(w, h);
    const auto bytes = t->encodeToPNG();
    return {bytes.begin(), bytes.end()};
}

struct Features : ::testing::Test {
    service::testing::TempDir dir;
    fs::path src() const { return dir.path() / "source"; }
    fs::path storage() const { return dir.path() / "storage"; }
    Features() { tools::writeSampleContent(src()); }
    json items() const {
        return json::parse(readFile(storage() / "convertcsv.json"))["data"][0]["items"];
    }
    std::string refusal() {
        try {
            tools::publish(src(), storage());
        } catch (const tools::PublishError& e) {
            return e.what();
        }
        return "";
    }
};

} // namespace

TEST_F(Features, AProductsFeaturesRideOnItsItemAndOthersHaveNone) {
    writeFile(src() / "markers" / "varnelar_orbitdeck.json",
              R"({"theme": "theme_midwater", "buttons": ["ocean_zones"], "viewer": true})");
    writeFile(src() / "bundles" / "panorama_kelp_forest", png(1024, 512));
    tools::publish(src(), storage());
    int withFeatures = 0;
    bool panorama = false;
    for (auto& item : items()) {
        panorama |= item["assets_name"] == "panorama_kelp_forest";
        if (!item.contains("features")) continue;
        ++withFeatures;
        EXPECT_EQ(item["assets_name"], "varnelar_orbitdeck");
        EXPECT_EQ(item["features"],
                  json::parse(R"({"theme": "theme_midwater", "buttons": ["ocean_zones"],
                                  "viewer": true})"));
    }
    EXPECT_EQ(withFeatures, 1);
    EXPECT_TRUE(panorama) << "the maker's panorama is a content file like any other";
    EXPECT_EQ(readFile(storage() / "content" / "bundles" / "panorama_kelp_forest"), png(1024, 512));
}

TEST_F(Features, BadFeaturesAndPanoramasAreRefusedWithTheirReason) {
    const struct {
        const char* file;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"markers/varnelar_orbitdeck.json", "[1]", "features must be one JSON object"},
        {"markers/varnelar_orbitdeck.json", R"({"buttons": ["shop"]})",
         R"("buttons" may hold "ocean_zones" and "marine_library", not "shop")"},
        {"markers/varnelar_orbitdeck.json", R"({"viewer": "yes"})",
         R"("viewer" must be true or false)"},
        {"markers/varnelar_orbitdeck.json", R"({"music": "x"})", R"(unknown key "music")"},
        {"markers/nosuchmarker.json", "{}", "features of no marker"},
        {"bundles/panorama_reef", png(600, 600), "twice as wide as high"},
        {"bundles/panorama_reef", "not a picture", "a panorama must be a JPEG or PNG picture"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + (": " + c.bytes));
        writeFile(src() / c.file, c.bytes);
        const std::string why = refusal();
        EXPECT_NE(why.find(std::string(c.file) + ": "), std::string::npos) << why;
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        fs::remove(src() / c.file);
    }
    EXPECT_EQ(refusal(), "") << "the sample alone publishes";
}
