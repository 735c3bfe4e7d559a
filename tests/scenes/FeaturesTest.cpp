// A maker's product beyond the two built-in names gets the feature buttons and theme its
// catalogue entry names; without an entry, and for the built-in names whatever the entry, the
// AR screen does what it always did.
#include "app/ar/ARCamObject.h"
#include "app/ar/MarqenImageTrackableEventHandler.h"
#include "app/foundation/MainPath.h"
#include "app/ui/AudioFx.h"
#include "app/ui/ProductFeatures.h"
#include "app/ui/UIManager.h"
#include "engine/audio/Audio.h"
#include "scenes/ArScene.h"
#include "scenes/SceneTestBed.h"

#include <filesystem>

using namespace varnelar;

namespace {

struct Features : testing_support::SceneTestBed {
    Features() : SceneTestBed(engine::Platform::Android) {
        engine::Audio::useDevice(engine::AudioDevice::openLoopback());
        rt->scenes().loadSceneNow(scenes::ArName);
        rt->step(2);
        std::filesystem::create_directories(MainPath::_CurrentPath->TmpDataPath());
        // Two sound clips stand in for the app's list; the theme is found by its name.
        auto& fx = *AudioFx::audioFx;
        fx.clipFx = {
            engine::SoundClip::fromSamples("theme_reef", 44100, 1, std::vector<float>(44100)),
            engine::SoundClip::fromSamples("theme_midwater", 44100, 1, std::vector<float>(44100))};
        PlayFeaturesAudio::instance->_ForThemeSong = 0;
    }
    std::string buttons() const {
        auto& ui = *UIManager::instance;
        std::string s;
        for (auto* b : {&ui.OceanZone, &ui.MarineLib, &ui.VRMode})
            s += (*b)->activeFlag() ? "1" : "0";
        return s;
    }
    std::string found(const std::string& marker) {
        foundSteps(marker, nullptr, true);
        rt->step();
        auto& ui = *UIManager::instance;
        const auto* theme = AudioFx::audioFx->ThemeSource();
        const std::string playing =
            theme && theme->isPlaying() && theme->clip() ? theme->clip()->name() : "-";
        const std::string shown = ui.SP_Features->activeFlag() ? buttons() : "hidden";
        lostSteps(nullptr);
        ui.currentScannedMarker.clear();
        rt->step();
        return shown + " " + playing;
    }
};

const char* Catalogue = R"({"data": [{"update": "u", "items": [
    {"assets_name": "acme_reef", "features": {"theme": "theme_midwater",
                                              "buttons": ["ocean_zones", "marine_library"],
                                              "viewer": true}},
    {"assets_name": "acme_quiet", "features": {"buttons": []}},
    {"assets_name": "acme_plain"},
    {"assets_name": "varnelar_sampletidegrid", "features": {"viewer": true}}]}]})";

} // namespace

TEST_F(Features, EachProductGetsWhatItsEntrySaysAndTheBuiltInNamesKeepTheirs) {
    const struct {
        const char* marker;
        const char* expected; // feature buttons (ocean zones, library, viewer) and the theme
    } cases[] = {
        {"acme_reef", "111 theme_midwater"},
        {"acme_quiet", "000 -"},                 // an entry with nothing: the panel, empty
        {"acme_plain", "hidden -"},              // no entry: as before
        {"varnelar_tidegrid", "111 theme_reef"}, // built in
        {"varnelar_sampletidegrid", "100 -"},    // built in, its entry ignored
    };
    for (const char* maker : {"acme_reef", "acme_quiet", "acme_plain"})
        EXPECT_EQ(found(maker), "hidden -") << maker << ": no catalogue kept yet";
    EXPECT_EQ(found("varnelar_tidegrid"), "111 theme_reef");

    ProductFeatures::keepFromCatalogue(Catalogue);
    for (const auto& c : cases)
        EXPECT_EQ(found(c.marker), c.expected) << c.marker;

    // The next catalogue without entries takes them away again.
    ProductFeatures::keepFromCatalogue(R"({"data": [{"update": "v", "items": []}]})");
    EXPECT_FALSE(
        std::filesystem::exists(MainPath::_CurrentPath->TmpDataPath() + ProductFeatures::FileName));
    EXPECT_EQ(found("acme_reef"), "hidden -");
}
