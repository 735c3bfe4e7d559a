// The start-up chain against the real content service over HTTPS, with sample content.
#include "app/sync/DownloadAssetMarker.h"
#include "app/sync/GetDlAssets.h"
#include "app/sync/NotifyScript.h"
#include "cli/Headless.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/input/InputSystem.h"
#include "engine/input/ScriptedInput.h"
#include "engine/net/WebRequest.h"
#include "engine/platform/ApplicationOverride.h"
#include "engine/render/RenderSystem.h"
#include "engine/storage/FileSystem.h"
#include "engine/storage/Preferences.h"
#include "engine/storage/TempFolder.h"
#include "engine/ui/UiRect.h"
#include "scenes/Scenes.h"
#include "service/ContentService.h"
#include "tools/DevCert.h"
#include "tools/Publisher.h"
#include "tools/SampleContent.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

using namespace varnelar;
namespace fs = std::filesystem;

namespace {

const std::string ApiKey = "_0123456789abcdefABCDEF0123456789";

class SyncChain : public ::testing::Test {
protected:
    TempFolder tmp;
    fs::path src, storage;
    std::unique_ptr<service::ContentService> svc;
    Deployment deployment;
    engine::ApplicationOverride platform;

    void SetUp() override {
        src = fs::path(tmp.path()) / "src";
        storage = fs::path(tmp.path()) / "storage";
        tools::writeSampleContent(src);
        tools::publish(src, storage);
        auto certs = tools::writeDevCert(fs::path(tmp.path()) / "certs");

        service::ServiceConfig c;
        c.storage = storage;
        c.http = "127.0.0.1:0";
        c.https = "127.0.0.1:0";
        c.certFile = certs.cert;
        c.keyFile = certs.key;
        c.apiKeys = {ApiKey};
        c.signingKey = "0123456789abcdef0123456789abcdef";
        c.hosts.contentCdn = "cdn.varnelar.test";
        c.hosts.catalogueCdn = "catalogue.varnelar.test";
        svc = std::make_unique<service::ContentService>(c);
        svc->setRequestLog([](std::string_view) {});
        svc->start();

        std::string https = "127.0.0.1:" + std::to_string(svc->httpsPort());
        deployment.hosts = {"127.0.0.1:" + std::to_string(svc->httpPort()),
                            "",
                            https,
                            https,
                            "cdn.varnelar.test",
                            "catalogue.varnelar.test"};
        deployment.apiGetFile = ConfigSettingAPI::APIGETFILE::GET_MULT_DEV;
        deployment.apiKey = ApiKey;
        deployment.versionText = "v.1..1.1.I";
        engine::WebRequest::setCaFile(certs.ca.string());
        platform.platform(engine::Platform::Other)
            .applicationDataFolder(tmp / "app")
            .persistentDataFolder(tmp / "data");
        engine::Preferences::reopen();
    }
    void TearDown() override {
        engine::Preferences::close();
        engine::WebRequest::setCaFile("");
    }

    std::string root() const { return tmp.path() + "/app/StreamingAssets/Resources/"; }
    std::string markers() const { return tmp.path() + "/app/StreamingAssets/Marqen/"; }

    enum class End { Login, Notice, Stopped };
    struct Run {
        End end;
        int downloads = 0;
        int loginLoads = 0;
    };

    // One start of the app; `stopAfter` ends it after that many saved downloads.
    Run start(int stopAfter = -1) {
        engine::LogCapture log;
        Run run{End::Stopped};
        engine::Runtime rt(std::make_unique<engine::ManualClock>());
        scenes::registerAll(rt.scenes(), deployment);
        rt.scenes().loadSceneNow(0);
        rt.scenes().sceneLoaded.add(
            [&](engine::Scene& s) { run.loginLoads += s.name() == scenes::LoginName; });
        bool pressed = false, sawDisabled = false;
        int saved = 0;
        GetDlAssets::isDlAssets->DlRunning.add(
            [&](const engine::WebRequest&, const std::string&) { ++saved; });
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            rt.step();
            if (rt.scenes().activeScene().name() == scenes::LoginName) {
                run.end = End::Login;
                break;
            }
            if (NotifyScript::notify && NotifyScript::notify->isShown()) {
                run.end = End::Notice;
                break;
            }
            if (stopAfter >= 0 && saved >= stopAfter) break;
            auto* caution = headless::button(scenes::CautionButton);
            if (!pressed && caution) {
                sawDisabled |= !caution->interactable();
                if (sawDisabled && caution->interactable()) {
                    varnelar::press(*headless::button(scenes::StartButton));
                    pressed = true;
                }
            }
        }
        rt.step(3); // let the scene switch settle
        for (auto& t : log.texts())
            run.downloads += t.rfind("Get Data Asset ", 0) == 0;
        return run;
    }

    std::vector<std::string> storedNames(const std::string& sub) const {
        std::vector<std::string> out;
        for (auto& e : fs::directory_iterator(storage / sub))
            if (e.is_regular_file()) out.push_back(e.path().filename().string());
        return out;
    }
    void expectSameFile(const fs::path& a, const std::string& b) {
        EXPECT_EQ(engine::FileSystem::readAllBytes(a.string()), engine::FileSystem::readAllBytes(b))
            << b;
    }
};

} // namespace

TEST_F(SyncChain, FirstStartDownloadsEverythingThenASecondStartOnlyMarkersAndCatalogue) {
    auto first = start();
    ASSERT_EQ(first.end, End::Login);
    EXPECT_EQ(first.loginLoads, 1);
    auto markerFiles = storedNames("MarqenMarkers");
    auto content = tools::publish(src, storage).bundles; // same content, same stamp
    ASSERT_GE(markerFiles.size(), 2u);
    for (auto& m : markerFiles)
        expectSameFile(storage / "MarqenMarkers" / m, markers() + m);
    for (auto& b : content) {
        fs::path stored;
        for (auto& e : fs::recursive_directory_iterator(storage))
            if (e.path().filename() == b) stored = e.path();
        expectSameFile(stored, root() + b);
    }
    EXPECT_EQ(first.downloads, int(markerFiles.size() + 1 + content.size()));
    EXPECT_FALSE(engine::Preferences::getString("generation").empty());

    auto second = start();
    ASSERT_EQ(second.end, End::Login);
    EXPECT_EQ(second.downloads, int(markerFiles.size() + 1)) << "no content file again";
}

TEST_F(SyncChain, AFailedMarkerDownloadShowsTheNoticeAndDismissingMakesTheNextStartFetchAll) {
    ASSERT_EQ(start().end, End::Login);
    auto names = storedNames("MarqenMarkers");
    fs::rename(storage / "MarqenMarkers" / names[0], fs::path(tmp.path()) / "aside.jpg");
    auto failed = start();
    EXPECT_EQ(failed.end, End::Notice);
    fs::rename(fs::path(tmp.path()) / "aside.jpg", storage / "MarqenMarkers" / names[0]);

    NotifyScript dismiss;
    dismiss.NotifyMe(); // what the notice's dismiss control does
    EXPECT_FALSE(engine::Preferences::hasKey("generation"));
    auto again = start();
    ASSERT_EQ(again.end, End::Login);
    EXPECT_GT(again.downloads, int(names.size() + 1)) << "content is fetched again";
}

TEST_F(SyncChain, AStartStoppedDuringTheBulkDownloadEndsWithAllContentNextTime) {
    auto markerCount = storedNames("MarqenMarkers").size();
    auto interrupted = start(static_cast<int>(markerCount) + 2); // markers, catalogue, one file
    EXPECT_EQ(interrupted.end, End::Stopped);
    EXPECT_TRUE(engine::Preferences::getString("generation").empty())
        << "the stamp is stored only once all its files are saved";
    auto resumed = start();
    ASSERT_EQ(resumed.end, End::Login);
    for (auto& b : tools::publish(src, storage).bundles)
        EXPECT_TRUE(fs::exists(root() + b)) << b;
}

TEST_F(SyncChain, ACatalogueNameLeavingTheStorageRootTouchesNothingOutside) {
    fs::create_directories(root());
    std::string outside = tmp.path() + "/app/StreamingAssets/outside";
    ASSERT_TRUE(engine::FileSystem::writeAllText(outside, "keep me"));
    auto catalogue = *engine::FileSystem::readAllText((storage / "convertcsv.json").string());
    auto at = catalogue.find("\"items\":[");
    ASSERT_NE(at, std::string::npos);
    catalogue.insert(at + 9, "{\"assets_name\":\"../outside\"},");
    ASSERT_TRUE(
        engine::FileSystem::writeAllText((storage / "convertcsv.json").string(), catalogue));

    engine::LogCapture log;
    auto run = start();
    EXPECT_EQ(run.end, End::Login);
    EXPECT_EQ(engine::FileSystem::readAllText(outside), "keep me");
    bool warned = false;
    for (auto& w : log.warnings())
        warned |= w.find("../outside") != std::string::npos;
    EXPECT_TRUE(warned);
}

TEST_F(SyncChain, AChangedStampDeletesAndFetchesTheListedFilesAgain) {
    ASSERT_EQ(start().end, End::Login);
    auto before = engine::Preferences::getString("generation");
    auto content = tools::publish(src, storage).bundles;
    // A changed bundle changes the stamp.
    auto bundle = src / "bundles" / content.front();
    ASSERT_TRUE(engine::FileSystem::writeAllText(root() + "stale-marker", "x"));
    auto republished = tools::publish(src, storage);
    EXPECT_EQ(republished.update, before) << "same content, same stamp";
    ASSERT_TRUE(engine::FileSystem::writeAllText(
        bundle.string(), tools::sampleBundle(content.front(), tools::SampleModel::Shell, 99)));
    republished = tools::publish(src, storage);
    ASSERT_NE(republished.update, before);
    auto markerCount = storedNames("MarqenMarkers").size();
    auto run = start();
    ASSERT_EQ(run.end, End::Login);
    EXPECT_EQ(run.downloads, int(markerCount + 1 + content.size()));
    EXPECT_EQ(engine::Preferences::getString("generation"), republished.update);
    EXPECT_TRUE(fs::exists(root() + "stale-marker")) << "unlisted files are never deleted";
}

TEST_F(SyncChain, AFailedBulkDownloadShowsTheNoticeAndLeavesTheSlotBusy) {
    // The stage's storage answers 404 for everything; the catalogue comes from production.
    deployment.hosts.dev_storage += "/missing";
    engine::Runtime rt(std::make_unique<engine::ManualClock>());
    scenes::registerAll(rt.scenes(), deployment);
    rt.scenes().loadSceneNow(0);
    bool pressed = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline && !NotifyScript::notify->isShown()) {
        rt.step();
        auto* caution = headless::button(scenes::CautionButton);
        if (!pressed && engine::Time::frameNumber() > 1 && caution->interactable()) {
            varnelar::press(*headless::button(scenes::StartButton));
            pressed = true;
        }
    }
    ASSERT_TRUE(NotifyScript::notify->isShown());
    EXPECT_TRUE(GetDlAssets::isDlAssets->IsRunning()) << "a failed download leaves the slot busy";
    EXPECT_EQ(NotifyScript::notify->failure().rfind("GET https://127.0.0.1:", 0), 0u);
    EXPECT_NE(NotifyScript::notify->failure().find("/missing/VarnelApps/VarnelAR/"),
              std::string::npos);
    EXPECT_TRUE(engine::Preferences::getString("generation").empty());
    rt.step(10);
    EXPECT_EQ(rt.scenes().activeScene().name(), scenes::StartupName);
}

namespace {

// The start-up scene drawn off-screen with scripted touches, as a user's fingers reach it.
struct Touched {
    engine::Runtime rt{std::make_unique<engine::ManualClock>()};
    engine::RenderSystem render{
        {.backend = engine::RenderBackend::Headless, .width = 540, .height = 960}};
    engine::InputSystem input;
    engine::ScriptedInput& script = input.addSource<engine::ScriptedInput>();
    int saved = 0;

    explicit Touched(const Deployment& d) {
        render.attach(rt);
        input.attach(rt);
        scenes::registerAll(rt.scenes(), d);
        rt.scenes().loadSceneNow(0);
        GetDlAssets::isDlAssets->DlRunning.add(
            [this](const engine::WebRequest&, const std::string&) { ++saved; });
    }
    ~Touched() {
        input.detach();
        render.detach();
    }
    engine::vec2 centreOf(const char* name) {
        auto r = rt.scenes().find(name)->get<engine::UiRect>()->screenRect();
        return {r.x + r.width / 2, r.y + r.height / 2};
    }
    // Steps real frames (the service answers on its own threads) until `done`, for at most 60 s.
    bool until(const std::function<bool()>& done) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            rt.step();
        return done();
    }
    bool markerListFetched() {
        return until([&, disabled = false]() mutable {
            auto* caution = headless::button(scenes::CautionButton);
            disabled |= !caution->interactable();
            return disabled && caution->interactable();
        });
    }
};

int downloadsIn(const engine::LogCapture& log) {
    int n = 0;
    for (auto& t : log.texts())
        n += t.rfind("Get Data Asset ", 0) == 0;
    return n;
}

} // namespace

TEST_F(SyncChain, TwoFingersOnStartInOneFrameStartOneChainAndTheControlThenTakesNoPress) {
    engine::LogCapture log;
    Touched app(deployment);
    ASSERT_TRUE(app.markerListFetched());
    auto start = app.centreOf(scenes::StartButton);
    app.script.press(start, 0).press(start, 1).nextFrame().release(start, 0).release(start, 1);
    ASSERT_TRUE(app.until([&] { return app.saved >= 1; }));
    EXPECT_FALSE(headless::button(scenes::StartButton)->interactable());
    app.script.tap(start); // a press while the marker batch runs
    ASSERT_TRUE(
        app.until([&] { return app.rt.scenes().activeScene().name() == scenes::LoginName; }));

    auto markerCount = storedNames("MarqenMarkers").size();
    auto content = tools::publish(src, storage).bundles;
    EXPECT_EQ(downloadsIn(log), int(markerCount + 1 + content.size())) << "one chain ran";
}

TEST_F(SyncChain, StartInvokedAgainWhileTheMarkerBatchRunsLeavesTheFirstBatchWhole) {
    engine::LogCapture log;
    Touched app(deployment);
    ASSERT_TRUE(app.markerListFetched());
    auto* marker = app.rt.scenes().findFirst<DownloadAssetMarker>();
    marker->GetAPIData();
    ASSERT_TRUE(app.until([&] { return app.saved >= 1; }));
    marker->GetAPIData(); // as a scripted run's invoke does: no control in the way
    // Both batches go on through the one slot; the first hands over every one of its files.
    auto names = storedNames("MarqenMarkers");
    ASSERT_TRUE(app.until([&] { return downloadsIn(log) > int(names.size()); }));
    for (auto& t : log.texts()) {
        if (t.rfind("Get Data Asset ", 0) == 0) {
            EXPECT_EQ(t.rfind("Get Data Asset https://127.0.0.1:", 0), 0u) << t;
        }
    }
    for (auto& m : names) {
        auto texts = log.texts();
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](auto& t) {
            return t.ends_with("/MarqenMarkers/" + m);
        })) << m;
    }
}
