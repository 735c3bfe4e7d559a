/*
 * Checks the version tag, the addresses chosen by stage, and the wiping of stored preferences when
 * a build starts. The stage set on AppsVersion decides which storage host ConfigSettingAPI returns
 * from the same object. ClearCache compares the tag of AppsVersion with the one stored under
 * "AppVersion". The preference store is shared by the process, so tests that use it redirect the
 * persistent folder, then reopen the store, and close it before their temporary folder goes.
 */
#include "app/foundation/AppsVersion.h"
#include "app/foundation/ConfigSettingAPI.h"
#include "app/foundation/Preferences.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/platform/ApplicationOverride.h"
#include "engine/storage/Preferences.h"
#include "engine/storage/TempFolder.h"

#include <gtest/gtest.h>

using namespace varnelar;
using engine::Preferences;

TEST(AppsVersion, TagHasTwoDotsAfterTheAppVersion) {
    engine::Runtime rt(std::make_unique<engine::ManualClock>());
    rt.scenes().registerScene("S", 0, [](engine::Scene&) {});
    rt.scenes().loadSceneNow(0);
    auto& label = engine::SceneObject::create("label").add<engine::Text>();
    AppsVersion v;
    v._applicationVersion = "2.1";
    v._VersionParluneAPI = 1;
    v._VersionGetFileAPI = 2;
    v._Staging = Staging::III;
    v._UIText = &label;
    v.SetVersion();
    EXPECT_EQ(v.versionText(), "v.2.1..1.2.III");
    EXPECT_EQ(label.text(), "v.2.1..1.2.III");
    EXPECT_FALSE(v.GenerateTime.empty());
}

TEST(AppsVersion, GenerateJoinsUnpaddedPieces) {
    // std::tm counts years from 1900 and months from 0, so both are shifted to let the cases use
    // calendar numbers.
    auto tm = [](int y, int mo, int d, int h, int mi) {
        std::tm t{};
        t.tm_year = y - 1900;
        t.tm_mon = mo - 1;
        t.tm_mday = d;
        t.tm_hour = h;
        t.tm_min = mi;
        return t;
    };
    // 2026, 12, 20, 3 and 7 are joined without leading zeros into 2026122037.
    EXPECT_EQ(AppsVersion::generateStamp(tm(2026, 12, 20, 3, 7)), "202612203"
                                                                  "7");
    EXPECT_EQ(AppsVersion::generateStamp(tm(2027, 1, 5, 9, 4)), "20271594");
    // Without padding, different times can share a stamp: 1 November and 11 January, both at 1:05,
    // give 202711115. Equal stamps therefore do not prove equal times.
    EXPECT_EQ(AppsVersion::generateStamp(tm(2027, 11, 1, 1, 5)),
              AppsVersion::generateStamp(tm(2027, 1, 11, 1, 5)));
}

namespace {
// A loaded scene with both components on one object. The runtime owns them, so config and version
// are valid only as long as the Stage lives.
struct Stage {
    engine::Runtime rt{std::make_unique<engine::ManualClock>()};
    ConfigSettingAPI* config = nullptr;
    AppsVersion* version = nullptr;
    explicit Stage(Staging staging) {
        // staging is captured by value because the registered function outlives the constructor's
        // parameter; the members are reached by reference.
        rt.scenes().registerScene("S", 0, [&, staging](engine::Scene& s) {
            auto& o = s.createObject("config");
            version = &o.add<AppsVersion>();
            version->_Staging = staging;
            config = &o.add<ConfigSettingAPI>();
            config->hosts.dev_storage = "dev.example:8443";
            config->hosts.prod_storage = "prod.example";
            // The table is built from the hosts as they are now, so it has to be filled after
            // them.
            config->apiAddresses = config->defaultAddresses();
        });
        rt.scenes().loadSceneNow(0);
    }
};
} // namespace

TEST(ConfigSettingAPI, StageIIIUsesProductionStorageAndIAndIIDevelopment) {
    // The temporary Stage lives until the end of the full expression, long enough for the call
    // through its config pointer.
    EXPECT_EQ(Stage(Staging::I).config->getServerPath(),
              "https://dev.example:8443/VarnelApps/VarnelAR/");
    EXPECT_EQ(Stage(Staging::II).config->getServerPath(),
              "https://dev.example:8443/VarnelApps/VarnelAR/");
    EXPECT_EQ(Stage(Staging::III).config->getServerPath(),
              "https://prod.example/VarnelApps/VarnelAR/");
}

TEST(ConfigSettingAPI, ApiAddressIsTheTableEntryOfTheKindOrAConfigurationError) {
    Stage s(Staging::I);
    s.config->hosts.dev_api = "api.dev";
    s.config->hosts.prod_api = "api.prod";
    // Changing the hosts does not update the existing table, so it is built again.
    s.config->apiAddresses = s.config->defaultAddresses();
    EXPECT_EQ(s.config->VersionAPI, "v1");
    EXPECT_EQ(s.config->getApiAddress(), "http://api.dev/api/v1/getFileSignedUrl");
    s.config->apiGetFile = ConfigSettingAPI::APIGETFILE::GET_MULT_PRD;
    EXPECT_EQ(s.config->getApiAddress(), "https://api.prod/vx/api/v2/get-file-signed-url");
    // The shortened table has no entry for the selected kind. The lookup must then return nullopt
    // with one warning instead of reading past the end.
    s.config->apiAddresses.resize(2);
    engine::LogCapture log;
    EXPECT_EQ(s.config->getApiAddress(), std::nullopt);
    EXPECT_EQ(log.warnings().size(), 1u);
}

namespace {
// Runs one start of a build: ClearCache with the given tag and flag, on a real store.
void startBuild(const std::string& tag, bool needClear) {
    // Each start has its own runtime, gone on return, so only the preferences carry over from one
    // start to the next.
    engine::Runtime rt(std::make_unique<engine::ManualClock>());
    rt.scenes().registerScene("Start", 0, [&](engine::Scene& s) {
        auto& o = s.createObject("app");
        auto& v = o.add<AppsVersion>();
        // The tag is set directly, without SetVersion, so each start can pose as any build.
        v._VersionText = tag;
        auto& c = o.add<ClearCache>();
        c._appVersion = &v;
        c._thisBuildNeedClearCache = needClear;
    });
    // No frame is stepped: the comparison and the wipe have to take place while the scene loads.
    rt.scenes().loadSceneNow(0);
}
} // namespace

TEST(ClearCache, WipesOnANewTagOnlyAndComparesExactly) {
    TempFolder tmp;
    engine::ApplicationOverride as;
    as.persistentDataFolder(tmp.path());
    // Reopened only after the folder is redirected, so the store works in the temporary folder.
    Preferences::reopen();

    Preferences::setString("generation", "g1");
    startBuild("v.2.1..1.2.III", true); // first start: no AppVersion yet
    EXPECT_FALSE(Preferences::hasKey("generation"));
    // A missing tag counts as a new build. The new tag must be stored after the wipe, or it would
    // be deleted with everything else.
    EXPECT_EQ(Preferences::getString("AppVersion"), "v.2.1..1.2.III");

    Preferences::setString("generation", "g2");
    startBuild("v.2.1..1.2.III", true); // same build again
    EXPECT_EQ(Preferences::getString("generation"), "g2");

    startBuild("v.2.1..1.2.ii", true); // differs only in case
    EXPECT_FALSE(Preferences::hasKey("generation"));
    EXPECT_EQ(Preferences::getString("AppVersion"), "v.2.1..1.2.ii");

    Preferences::setString("generation", "g3");
    startBuild("v.9..9.9.I", false); // this build never checks
    EXPECT_EQ(Preferences::getString("generation"), "g3");
    // With the flag off the tag is not recorded either, so the store still names the build that
    // last checked.
    EXPECT_EQ(Preferences::getString("AppVersion"), "v.2.1..1.2.ii");
    Preferences::close();
}

TEST(DeleteAllPprefs, WipesWhenItsSceneStartsAndLogsIt) {
    TempFolder tmp;
    engine::ApplicationOverride as;
    as.persistentDataFolder(tmp.path());
    Preferences::reopen();
    Preferences::setInt("x", 3);
    engine::LogCapture log;
    engine::Runtime rt(std::make_unique<engine::ManualClock>());
    rt.scenes().registerScene("S", 0,
                              [](engine::Scene& s) { s.createObject("d").add<DeleteAllPprefs>(); });
    rt.scenes().loadSceneNow(0);
    EXPECT_TRUE(Preferences::hasKey("x")) << "before its first frame nothing happens";
    // Unlike ClearCache, which acts during loading, this component waits for the first frame.
    rt.step();
    EXPECT_FALSE(Preferences::hasKey("x"));
    EXPECT_EQ(log.warnings(), std::vector<std::string>{"deleted"});
    // Closed while the folder still exists; tmp is destroyed when the test returns.
    Preferences::close();
}
