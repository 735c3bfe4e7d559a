// The start-up chain against the real content service over HTTPS, with sample content.
#include "FaultProxy.h"

#include "app/foundation/Preferences.h"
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
#include "engine/storage/WriterLock.h"
#include "engine/ui/UiRect.h"
#include "scenes/Scenes.h"
#include "service/ContentService.h"
#include "tools/DevCert.h"
#include "tools/Publisher.h"
#include "tools/SampleContent.h"

#include "SampleService.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <regex>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace varnelar;
namespace fs = std::filesystem;

namespace {

using synctest::ApiKey;

// Each test drives one or more complete starts of the app against the same device folders and
// preferences, so what one start leaves behind is what the next one finds. Results are read from
// three places: how the start ended, how many downloads were logged, and what lies on the device.
class SyncChain : public ::testing::Test, protected synctest::SampleService {
protected:
    // Members of the derived fixture go before its base, so the proxies stop while the service
    // behind them is still running.
    std::unique_ptr<synctest::FaultProxy> storageProxy, apiProxy;

    // The stage's storage (marker list, marker images, content files) or the API address
    // behind a proxy that may spoil what the service answers.
    void storageThrough(synctest::FaultProxy::Edit edit) {
        // The proxy speaks HTTPS with the service's own certificate, so the app accepts it as it
        // accepts the service, and it trusts the test authority for its upstream. Each call makes
        // a new proxy on a new port, which is why the host entry is rewritten every time. The edit
        // runs on the proxy's threads, not on the one stepping the app.
        storageProxy = std::make_unique<synctest::FaultProxy>(
            "https://127.0.0.1:" + std::to_string(svc->httpsPort()), certs.ca.string(),
            std::move(edit), certs.cert.string(), certs.key.string());
        deployment.hosts.dev_storage = storageProxy->host();
    }
    void apiThrough(synctest::FaultProxy::Edit edit) {
        // Plain HTTP on both sides, as the deployment uses for this address, so no certificate or
        // authority is passed.
        apiProxy = std::make_unique<synctest::FaultProxy>(
            "http://127.0.0.1:" + std::to_string(svc->httpPort()), "", std::move(edit));
        deployment.hosts.dev_api = apiProxy->host();
    }

    // Where the app stores content files, below the application folder set by SampleService. The
    // closing slash lets tests append a file name directly.
    std::string root() const { return tmp.path() + "/app/StreamingAssets/Resources/"; }
    std::string markers() const { return tmp.path() + "/app/StreamingAssets/Marqen/"; }

    // Stopped is also what remains when the 60 s deadline passes, so a hung chain shows up as
    // neither Login nor Notice.
    enum class End { Login, Notice, Stopped };
    struct Run {
        End end;
        // Counted from the log: marker images, the catalogue and content files alike.
        int downloads = 0;
        int loginLoads = 0;
        std::string failure;       // what the notice was shown for
        std::size_t heldBytes = 0; // file bodies (all but the catalogue) that came in memory
    };

    // Called after every frame of a start, while it runs.
    std::function<void()> eachFrame;

    // One start of the app; `stopAfter` ends it after that many saved downloads.
    Run start(int stopAfter = -1) {
        // Captures from before the Runtime exists, so no line of this start is missed.
        engine::LogCapture log;
        Run run{End::Stopped, 0, 0, {}, 0};
        engine::Runtime rt(std::make_unique<engine::ManualClock>());
        scenes::registerAll(rt.scenes(), deployment);
        rt.scenes().loadSceneNow(0);
        // Added after the first scene has loaded, so it counts what the chain loads from here on;
        // a chain that switched to the login scene twice would give 2.
        rt.scenes().sceneLoaded.add(
            [&](engine::Scene& s) { run.loginLoads += s.name() == scenes::LoginName; });
        bool pressed = false, sawDisabled = false;
        int saved = 0;
        // The subscription has to wait for the scene load above, which provides the downloader
        // object. The catalogue arrives with an empty name and is meant to be held in memory; for
        // a named file, any text in the body is memory that a streamed download would not have
        // used.
        GetDlAssets::isDlAssets->DlRunning.add(
            [&](const engine::WebRequest& body, const std::string& name) {
                ++saved;
                if (!name.empty()) run.heldBytes += body.text().size();
            });
        // Real time, because the service answers on its own threads while the manual clock
        // advances as fast as frames can be stepped.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            rt.step();
            if (rt.scenes().activeScene().name() == scenes::LoginName) {
                run.end = End::Login;
                break;
            }
            if (NotifyScript::notify && NotifyScript::notify->isShown()) {
                run.end = End::Notice;
                run.failure = NotifyScript::notify->failure();
                break;
            }
            // The default of -1 sets no limit. Leaving here destroys the Runtime with the chain
            // still under way, which is how a killed start is imitated. The frame that ends a run
            // does not reach `eachFrame`.
            if (stopAfter >= 0 && saved >= stopAfter) break;
            if (eachFrame) eachFrame();
            auto* caution = headless::button(scenes::CautionButton);
            if (!pressed && caution) {
                // Start is pressed once, and only after the caution button was seen disabled and
                // then enabled again, the sign that the marker list has been answered.
                sawDisabled |= !caution->interactable();
                if (sawDisabled && caution->interactable()) {
                    varnelar::press(*headless::button(scenes::StartButton));
                    pressed = true;
                }
            }
        }
        rt.step(3); // let the scene switch settle
        // Matching at position 0 counts only lines that begin with the words, and each match adds
        // 1. The log is used rather than `saved`, which exists for `stopAfter`.
        for (auto& t : log.texts())
            run.downloads += t.rfind("Get Data Asset ", 0) == 0;
        return run;
    }

    // A folder that is not there yet gives an empty list, since a start may not have created it.
    static std::vector<std::string> storedIn(const std::string& folder) {
        std::vector<std::string> out;
        if (fs::is_directory(folder))
            for (auto& e : fs::directory_iterator(folder))
                out.push_back(e.path().filename().string());
        return out;
    }
    // Lists the service's side, not the device's. Directory order is unspecified, so tests that
    // take the first name are picking an arbitrary file.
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

TEST_F(SyncChain, FirstStartDownloadsEverythingThenASecondStartOnlyTheCatalogue) {
    auto first = start();
    ASSERT_EQ(first.end, End::Login);
    EXPECT_EQ(first.loginLoads, 1);
    auto markerFiles = storedNames("MarqenMarkers");
    // Publishing again is used throughout to learn the bundle names; with unchanged sources it
    // leaves the stamp as it was, so it does not disturb the starts around it.
    auto content = tools::publish(src, storage).bundles; // same content, same stamp
    ASSERT_GE(markerFiles.size(), 2u);
    for (auto& m : markerFiles)
        expectSameFile(storage / "MarqenMarkers" / m, markers() + m);
    for (auto& b : content) {
        fs::path stored;
        // The bundle is looked up by name across the storage, so this check does not depend on
        // which folder the publisher puts it in.
        for (auto& e : fs::recursive_directory_iterator(storage))
            if (e.path().filename() == b) stored = e.path();
        expectSameFile(stored, root() + b);
    }
    // One log line per marker image, one for the catalogue, one per content file: with 2 markers
    // and 3 bundles that would be 6.
    EXPECT_EQ(first.downloads, int(markerFiles.size() + 1 + content.size()));
    EXPECT_EQ(first.heldBytes, 0u) << "files go to disk as they arrive";
    EXPECT_FALSE(engine::Preferences::getString("generation").empty());

    // A new Runtime on the same folders and preferences. The catalogue is still needed, because it
    // carries the stamp that says the rest is current.
    auto second = start();
    ASSERT_EQ(second.end, End::Login);
    EXPECT_EQ(second.downloads, 1) << "no content file, no marker image again";
}

// A marker image is fetched again when the device's copy is not the listed one (missing, cut
// short, other bytes of the same size, or changed on the service); the MD5 decides, not the size.
TEST_F(SyncChain, AMarkerImageIsFetchedAgainOnlyWhenItIsNotTheListedOne) {
    ASSERT_EQ(start().end, End::Login);
    auto names = storedNames("MarqenMarkers");
    ASSERT_GE(names.size(), 2u);
    const std::string device = markers() + names[0];
    const fs::path served = storage / "MarqenMarkers" / names[0];
    struct Case {
        const char* what;
        std::function<void()> change;
        int markersFetched;
    };
    // The cases run in order on one device. Each start repairs what its case damaged, so the next
    // one begins with a whole set; the last one leaves the service with a different image under
    // the first name, and the device must follow.
    const Case cases[] = {
        {"unchanged", [] {}, 0},
        {"removed from the device", [&] { fs::remove(device); }, 1},
        {"cut short on the device", [&] { fs::resize_file(device, fs::file_size(device) / 2); }, 1},
        {"other bytes of the same size on the device",
         [&] {
             auto bytes = *engine::FileSystem::readAllBytes(device);
             // Inverting one byte in the middle leaves the length alone, so a comparison of sizes
             // would take this file for whole.
             bytes[bytes.size() / 2] ^= 0xff;
             ASSERT_TRUE(engine::FileSystem::replaceFile(device, bytes));
         },
         1},
        {"changed on the service",
         [&] {
             fs::copy_file(storage / "MarqenMarkers" / names[1], served,
                           fs::copy_options::overwrite_existing);
         },
         1},
    };
    for (const Case& c : cases) {
        c.change();
        auto run = start();
        ASSERT_EQ(run.end, End::Login) << c.what;
        // A damaged image gives 1 + 1 = 2 downloads and an untouched set gives 0 + 1 = 1, so the
        // other images must not be fetched along with it.
        EXPECT_EQ(run.downloads, c.markersFetched + 1) << c.what << ": and the catalogue";
        for (auto& m : names)
            expectSameFile(storage / "MarqenMarkers" / m, markers() + m);
    }
}

TEST_F(SyncChain, AFailedMarkerDownloadShowsTheNoticeAndDismissingMakesTheNextStartFetchAll) {
    ASSERT_EQ(start().end, End::Login);
    auto names = storedNames("MarqenMarkers");
    // Taken from the service after a good first start, and put back once the failed start is over,
    // so the last start can succeed.
    fs::rename(storage / "MarqenMarkers" / names[0], fs::path(tmp.path()) / "aside.jpg");
    auto failed = start();
    EXPECT_EQ(failed.end, End::Notice);
    fs::rename(fs::path(tmp.path()) / "aside.jpg", storage / "MarqenMarkers" / names[0]);

    NotifyScript dismiss;
    dismiss.NotifyMe(); // what the notice's dismiss control does
    EXPECT_FALSE(engine::Preferences::hasKey("generation"));
    auto again = start();
    ASSERT_EQ(again.end, End::Login);
    // All markers plus the catalogue make names.size() + 1. A higher count can only come from
    // content files, although these were already on the device: the dismissal removed the stamp
    // that vouched for them.
    EXPECT_GT(again.downloads, int(names.size() + 1)) << "content is fetched again";
}

TEST_F(SyncChain, AStartStoppedDuringTheBulkDownloadEndsWithAllContentNextTime) {
    auto markerCount = storedNames("MarqenMarkers").size();
    // With 2 markers the limit is 4: both images, the catalogue and the first content file.
    // Stopping there leaves the content partly saved, the state in which a stamp would wrongly
    // call it complete.
    auto interrupted = start(static_cast<int>(markerCount) + 2); // markers, catalogue, one file
    EXPECT_EQ(interrupted.end, End::Stopped);
    EXPECT_TRUE(engine::Preferences::getString("generation").empty())
        << "the stamp is stored only once all its files are saved";
    auto resumed = start();
    ASSERT_EQ(resumed.end, End::Login);
    for (auto& b : tools::publish(src, storage).bundles)
        EXPECT_TRUE(fs::exists(root() + b)) << b;
}

// A saved file the final sync to the disk cannot vouch for (here: gone before it) earns no
// stamp; the start still goes on, and the next one fetches the catalogue's files again.
TEST_F(SyncChain, FilesTheDiskDidNotTakeForSureEarnNoStamp) {
    const auto content = tools::publish(src, storage).bundles;
    ASSERT_GE(content.size(), 2u);
    const std::string first = root() + content.front();
    bool removed = false;
    // Deletes the first content file in the frame it appears under its real name, while the chain
    // is still busy with the others. The flag makes this happen once, so the file is gone for the
    // final sync and is not chased any further.
    eachFrame = [&] {
        if (!removed && fs::exists(first)) removed = fs::remove(first);
    };
    auto spoiled = start();
    // Cleared because it refers to locals of this test and must not interfere with the second
    // start.
    eachFrame = nullptr;
    ASSERT_TRUE(removed);
    EXPECT_EQ(spoiled.end, End::Login);
    EXPECT_TRUE(engine::Preferences::getString("generation").empty());

    auto next = start();
    ASSERT_EQ(next.end, End::Login);
    // Only one file was lost, yet all are fetched: without a stamp the chain does not rely on any
    // content file already there. The marker images are whole and add nothing.
    EXPECT_EQ(next.downloads, int(1 + content.size())) << "the catalogue and all its files";
    EXPECT_FALSE(engine::Preferences::getString("generation").empty());
    for (auto& b : content)
        EXPECT_TRUE(fs::exists(root() + b)) << b;
}

TEST_F(SyncChain, ACatalogueNameLeavingTheStorageRootTouchesNothingOutside) {
    // No start has run yet, so the folder must be made by hand. The outside file sits beside
    // Resources, exactly where "../outside" leads from the storage root.
    fs::create_directories(root());
    std::string outside = tmp.path() + "/app/StreamingAssets/outside";
    ASSERT_TRUE(engine::FileSystem::writeAllText(outside, "keep me"));
    auto catalogue = *engine::FileSystem::readAllText((storage / "convertcsv.json").string());
    auto at = catalogue.find("\"items\":[");
    ASSERT_NE(at, std::string::npos);
    // The searched text is 9 characters long, so the new entry goes in right after the opening
    // bracket, ahead of the real ones. The chain therefore meets it first and still has to process
    // the rest.
    catalogue.insert(at + 9, "{\"assets_name\":\"../outside\"},");
    ASSERT_TRUE(
        engine::FileSystem::writeAllText((storage / "convertcsv.json").string(), catalogue));

    engine::LogCapture log;
    auto run = start();
    // The bad entry is skipped with a warning and does not fail the start.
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
    // A file the catalogue does not list, put there to show that the clean-up goes by the list and
    // does not empty the folder.
    ASSERT_TRUE(engine::FileSystem::writeAllText(root() + "stale-marker", "x"));
    auto republished = tools::publish(src, storage);
    EXPECT_EQ(republished.update, before) << "same content, same stamp";
    // Rewrites one source bundle with other contents under the same name, so the names in the
    // catalogue stay the same and only the stamp can reveal the change.
    ASSERT_TRUE(engine::FileSystem::writeAllText(
        bundle.string(), tools::sampleBundle(content.front(), tools::SampleModel::Shell, 99)));
    republished = tools::publish(src, storage);
    ASSERT_NE(republished.update, before);
    auto markerCount = storedNames("MarqenMarkers").size();
    auto run = start();
    ASSERT_EQ(run.end, End::Login);
    // One bundle changed, but the stamp covers the set as a whole, so every listed file is fetched
    // again. Marker images are judged one by one and are not part of it.
    EXPECT_EQ(run.downloads, int(1 + content.size())) << "the catalogue and every listed file";
    EXPECT_EQ(storedNames("MarqenMarkers").size(), markerCount);
    EXPECT_EQ(engine::Preferences::getString("generation"), republished.update);
    EXPECT_TRUE(fs::exists(root() + "stale-marker")) << "unlisted files are never deleted";
}

TEST_F(SyncChain, AFailedBulkDownloadShowsTheNoticeAndLeavesTheSlotBusy) {
    // The stage's storage answers 404 for every content file; the catalogue comes from
    // production.
    storageThrough([](synctest::FaultProxy::Answer& a) {
        if (a.request.path.find("/content/bundles/") != std::string::npos) a.status = 404;
    });
    // The loop is written out instead of calling `start`, because the Runtime must outlive the
    // notice: the slot and the active scene are looked at afterwards.
    engine::Runtime rt(std::make_unique<engine::ManualClock>());
    scenes::registerAll(rt.scenes(), deployment);
    rt.scenes().loadSceneNow(0);
    bool pressed = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline && !NotifyScript::notify->isShown()) {
        rt.step();
        auto* caution = headless::button(scenes::CautionButton);
        // Skipping the first frame takes the place of the disabled check in `start`: the button
        // must not be pressed before the list has been asked for.
        if (!pressed && engine::Time::frameNumber() > 1 && caution->interactable()) {
            varnelar::press(*headless::button(scenes::StartButton));
            pressed = true;
        }
    }
    ASSERT_TRUE(NotifyScript::notify->isShown());
    EXPECT_TRUE(GetDlAssets::isDlAssets->IsRunning()) << "a failed download leaves the slot busy";
    EXPECT_EQ(NotifyScript::notify->failure().rfind("GET https://127.0.0.1:", 0), 0u);
    // The failure text must name the address that was really asked, here the proxy's, down to the
    // bundle folder.
    EXPECT_NE(NotifyScript::notify->failure().find(storageProxy->host() +
                                                   "/VarnelApps/VarnelAR/content/bundles/"),
              std::string::npos);
    EXPECT_TRUE(engine::Preferences::getString("generation").empty());
    // Ten more frames give a chain that carried on behind the notice the chance to switch scenes.
    rt.step(10);
    EXPECT_EQ(rt.scenes().activeScene().name(), scenes::StartupName);
}

TEST_F(SyncChain, ASignedUrlAnswerThatDoesNotCoverEveryFileIsAFailedRequest) {
    // HTTP 200 answers to the bulk (or marker) form; each ends at the notice with no stamp.
    const struct {
        const char* what;
        bool markerForm;
        // Changes the parsed answer; the HTTP status stays 200, so the app has to notice from the
        // contents. The entry whose key ends in ".." counts as missing once it is dropped, and a
        // repeated entry keeps the number right, so counting entries would not be enough. The last
        // case pads the message to 6 MiB.
        std::function<void(Response&)> spoil;
    } cases[] = {
        {"no entries", false, [](Response& r) { r.data.clear(); }},
        {"success false and nothing else", false,
         [](Response& r) {
             r = Response{500, false, "storage busy", {}};
         }},
        {"one file short", false, [](Response& r) { r.data.pop_back(); }},
        {"an entry dropped as unsafe", false,
         [](Response& r) {
             r.data.back().metadata.Key = "VarnelApps/VarnelAR/content/bundles/..";
         }},
        {"one file twice in place of another", false,
         [](Response& r) { r.data.back() = r.data.front(); }},
        {"one marker short", true, [](Response& r) { r.data.pop_back(); }},
        {"larger than a JSON answer may be", false,
         [](Response& r) { r.message.assign(6 << 20, ' '); }},
    };
    for (const auto& c : cases) {
        engine::Preferences::deleteKey("generation"); // each case as a first start
        apiThrough([&](synctest::FaultProxy::Answer& a) {
            const std::string& form = a.request.body;
            // The form is recognised by its body: marker requests mention their folder, and the
            // bulk request sends a bracketed list, "%5B" being the URL-encoded "[". Other requests
            // and refused ones pass through unchanged.
            const bool markers = form.find("MarqenMarkers") != std::string::npos;
            const bool bulk = !markers && form.find("filepath=%5B") != std::string::npos;
            if (a.status != 200 || !(c.markerForm ? markers : bulk)) return;
            auto answer = engine::json::read<Response>(a.body);
            // A failed assertion in here leaves only the edit, with the answer unspoiled; the
            // checks after the start then report the case.
            ASSERT_TRUE(answer) << answer.error();
            ASSERT_GE(answer.value().data.size(), 2u);
            c.spoil(answer.value());
            a.body = engine::json::write(answer.value());
        });
        auto run = start();
        EXPECT_EQ(run.end, End::Notice) << c.what;
        EXPECT_FALSE(run.failure.empty()) << c.what;
        EXPECT_TRUE(engine::Preferences::getString("generation").empty()) << c.what;
    }
    // With the proxy gone the address must point at the service again. The last start then shows
    // that none of the failures left anything behind that blocks a good one.
    apiProxy.reset();
    deployment.hosts.dev_api = "127.0.0.1:" + std::to_string(svc->httpPort());
    ASSERT_EQ(start().end, End::Login);
    for (auto& b : tools::publish(src, storage).bundles)
        EXPECT_TRUE(fs::exists(root() + b)) << b;
}

TEST_F(SyncChain, StorageFaultsEndAtTheNoticeWithTheirReasonAndNoStamp) {
    using Answer = synctest::FaultProxy::Answer;
    const struct {
        const char* what;
        const char* path; // the part of the path that the fault hits
        std::function<void(Answer&)> fault;
    } cases[] = {
        {"marker list HTTP 500", "MarkerData.json", [](Answer& a) { a.status = 500; }},
        {"marker list connection dropped", "MarkerData.json", [](Answer& a) { a.drop = true; }},
        {"a content file answered by an HTML page", "/content/bundles/",
         [](Answer& a) {
             a.body = "<!doctype html><html><body>Please sign in</body></html>";
             a.contentType = "text/html";
         }},
    };
    for (const auto& c : cases) {
        engine::Preferences::deleteKey("generation");
        // The path serves twice: it selects the answers to spoil and must appear in the reported
        // failure, so a notice caused by some other request does not pass.
        storageThrough([&](Answer& a) {
            if (a.request.path.find(c.path) != std::string::npos) c.fault(a);
        });
        auto run = start();
        EXPECT_EQ(run.end, End::Notice) << c.what;
        EXPECT_NE(run.failure.find(c.path), std::string::npos) << c.what << ": " << run.failure;
        EXPECT_TRUE(engine::Preferences::getString("generation").empty()) << c.what;
        // Both device folders are searched for temporary files, since a transfer that broke off or
        // was rejected must take its partial file with it.
        for (const std::string& folder : {root(), markers()})
            for (auto& name : engine::FileSystem::listFiles(folder))
                EXPECT_NE(name.rfind(".tmp-", 0), 0u) << c.what << ": " << name;
    }
}

TEST_F(SyncChain, AStartRemovesWhatKilledWritesLeftAndSavesALongestName) {
    const pid_t dead = ::fork(); // a process that has ended: its leftovers are stale
    if (dead == 0) ::_exit(0);
    ASSERT_GT(dead, 0);
    ::waitpid(dead, nullptr, 0);
    const std::string gone = std::to_string(dead), alive = std::to_string(::getpid());
    // Whose a file is goes by the writer's lock, not by the process id in its name: an
    // unlocked one under this very process's id is stale, a locked one under a dead id is a
    // write in flight.
    const std::vector<std::string> stale = {".tmp-" + gone + "-3", ".tmp-" + gone + "-d12",
                                            ".sea_bundle.tmp-" + gone + "-0",
                                            ".tmp-" + alive + "-7"};
    // Three files that must survive: a hidden name without the temporary mark, a name that has the
    // mark but no leading dot, and a proper temporary name whose writer still holds its lock.
    const std::vector<std::string> kept = {".hidden", "notes.tmp-" + gone + "-1",
                                           ".tmp-" + gone + "-d4"};
    const std::string folders[] = {root(), markers(), tmp.path() + "/data/"};
    std::vector<int> inFlight;
    for (auto& folder : folders) {
        fs::create_directories(folder);
        for (auto* names : {&stale, &kept})
            for (auto& name : *names) {
                // The last name is created below with its lock. Writing it here as well would
                // leave an unlocked file in its place.
                if (name == kept.back()) continue;
                ASSERT_TRUE(engine::FileSystem::writeAllText(folder + name, "left"));
            }
        // The open descriptor holds the lock, so it is kept until the checks are done; closing it
        // earlier would turn this file into a stale one.
        inFlight.push_back(engine::writer_lock::createLocked(folder + kept.back(), 0644));
        ASSERT_GE(inFlight.back(), 0);
    }
    // A catalogue name as long as the file system takes.
    const std::string longest(NAME_MAX, 'k');
    // A temporary name made by adding to this one would exceed the limit, so the file can be saved
    // only if the temporary name does not contain it.
    const std::string bundle = tools::sampleBundle(longest, tools::SampleModel::Shell, 7);
    ASSERT_TRUE(engine::FileSystem::writeAllText((src / "bundles" / longest).string(), bundle));
    tools::publish(src, storage);

    ASSERT_EQ(start().end, End::Login);
    for (auto& folder : folders) {
        for (auto& name : stale)
            EXPECT_FALSE(fs::exists(folder + name)) << folder << name;
        for (auto& name : kept)
            EXPECT_TRUE(fs::exists(folder + name)) << folder << name;
    }
    EXPECT_EQ(engine::FileSystem::readAllText(root() + longest), bundle);
    // Releases the locks only after the survivors have been checked.
    for (int fd : inFlight)
        ::close(fd);
}

namespace {

// Root writes through file modes; without this capability the calling thread (the one that
// runs the app) obeys them like any user. Nothing changes for other users.
struct ObeyFileModes {
    // Version 3 of the interface carries 64 capability bits in two 32-bit halves, hence the array
    // of two. Process id 0 means the calling thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[2]{};
    bool dropped = false;
    ObeyFileModes() {
        if (::geteuid() != 0 || ::syscall(SYS_capget, &header, caps) != 0) return;
        auto saved = caps[0].effective;
        // Only the effective set is reduced. The permitted set keeps the capability, and that is
        // what allows the destructor to raise it again. The array gets the old value back straight
        // away, so it is ready for that second call.
        caps[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
        dropped = ::syscall(SYS_capset, &header, caps) == 0;
        caps[0].effective = saved;
    }
    ~ObeyFileModes() {
        // Skipped if nothing was dropped: another user, or a failed call, leaves the capabilities
        // untouched.
        if (dropped) ::syscall(SYS_capset, &header, caps);
    }
};

} // namespace

TEST_F(SyncChain, AStoreThatCannotBeWrittenIsSaidOncePerStartAndEveryStartFetchesAll) {
    const std::string file = engine::Preferences::filePath();
    ASSERT_FALSE(file.empty());
    // The store is closed before its mode changes, so no descriptor opened for writing stays in
    // use. The path was read beforehand, while the store was open.
    engine::Preferences::close();
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    ObeyFileModes obey;
    auto content = tools::publish(src, storage).bundles;
    for (int startNo = 0; startNo < 2; ++startNo) {
        engine::LogCapture log;
        auto run = start();
        ASSERT_EQ(run.end, End::Login) << "the content itself is in place";
        // Even the second start, with all files in place, fetches the catalogue and every bundle:
        // the stamp could not be kept, so nothing says they are current.
        EXPECT_GT(run.downloads, int(content.size())) << "every start fetches everything";
        // Several values may fail to be written in one start, but the warning must come once, and
        // again in the next start.
        int said = 0;
        for (auto& w : log.warnings())
            said += w.find("the store cannot be written") != std::string::npos;
        EXPECT_EQ(said, 1) << "start " << startNo;
        EXPECT_FALSE(PreferenceWrites::lost().empty());
        EXPECT_TRUE(engine::Preferences::getString("generation").empty());
    }
    ::chmod(file.c_str(), 0644);
}

namespace {

// The start-up scene drawn off-screen with scripted touches, as a user's fingers reach it.
struct Touched {
    // Declared first, so it is destroyed last, after the renderer and the input that attach to it.
    // `script` refers to a source owned by `input` and must stay below it.
    engine::Runtime rt{std::make_unique<engine::ManualClock>()};
    engine::RenderSystem render{
        {.backend = engine::RenderBackend::Headless, .width = 540, .height = 960}};
    engine::InputSystem input;
    engine::ScriptedInput& script = input.addSource<engine::ScriptedInput>();
    int saved = 0;

    // Rendering and input are attached before the scene loads. The downloader can be subscribed to
    // only after the load, as in `start`.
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
    // Taps are aimed at the laid-out rectangle, so they go through hit testing like a finger's.
    // The name must exist in the active scene, because the lookup is not checked.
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
        // The lambda is mutable and carries `disabled` from one call to the next, so an enabled
        // button counts only after a disabled one was seen.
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
    // Pointers 0 and 1 go down in the same frame and come up in the next. Both presses are thus
    // under way before the chain has had a frame in which to disable the control.
    app.script.press(start, 0).press(start, 1).nextFrame().release(start, 0).release(start, 1);
    ASSERT_TRUE(app.until([&] { return app.saved >= 1; }));
    EXPECT_FALSE(headless::button(scenes::StartButton)->interactable());
    // Sent after a first file was saved, when the control already refuses input, so this tap must
    // not begin a second chain.
    app.script.tap(start); // a press while the marker batch runs
    ASSERT_TRUE(
        app.until([&] { return app.rt.scenes().activeScene().name() == scenes::LoginName; }));

    auto markerCount = storedNames("MarqenMarkers").size();
    auto content = tools::publish(src, storage).bundles;
    // A second chain would add at least one more line, if only for its catalogue, and break the
    // exact count.
    EXPECT_EQ(downloadsIn(log), int(markerCount + 1 + content.size())) << "one chain ran";
}

TEST_F(SyncChain, StartInvokedAgainWhileTheMarkerBatchRunsLeavesTheFirstBatchWhole) {
    engine::LogCapture log;
    Touched app(deployment);
    ASSERT_TRUE(app.markerListFetched());
    auto* marker = app.rt.scenes().findFirst<DownloadAssetMarker>();
    // Called on the component directly, which bypasses the button and its disabled state. The
    // second call is made after the first file is saved, in the middle of the batch.
    marker->GetAPIData();
    ASSERT_TRUE(app.until([&] { return app.saved >= 1; }));
    marker->GetAPIData(); // as a scripted run's invoke does: no control in the way
    // Both batches go on through the one slot; the first hands over every one of its files.
    auto names = storedNames("MarqenMarkers");
    // One line more than there are markers: with 2 markers it waits for 3, so the downloads have
    // gone past the length of a single batch.
    ASSERT_TRUE(app.until([&] { return downloadsIn(log) > int(names.size()); }));
    for (auto& t : log.texts()) {
        // Every logged download must carry a full address. If the second call disturbed the
        // entries the first batch still has to work through, an incomplete one could turn up here.
        if (t.rfind("Get Data Asset ", 0) == 0) {
            EXPECT_EQ(t.rfind("Get Data Asset https://127.0.0.1:", 0), 0u) << t;
        }
    }
    for (auto& m : names) {
        // Taken into a local so that both iterators belong to the same list.
        auto texts = log.texts();
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](auto& t) {
            return t.ends_with("/MarqenMarkers/" + m);
        })) << m;
    }
}

TEST_F(SyncChain, WithoutListedSizesTheMd5StillDecidesAndAFileThatFailsIsAFailedDownload) {
    // The answers list no size (none, or 0 or -1), and the storage hands out something else for
    // one bundle: an HTML page, or the first half of the bundle.
    const struct {
        const char* what;
        const char* size; // the listing's Size text; nullptr: no Size at all
        std::function<void(std::string&)> spoil;
    } cases[] = {
        {"an HTML page, no Size", nullptr,
         [](std::string& body) { body = "<html><body>Please sign in again</body></html>\n"; }},
        {"half the bundle, Size 0", "0", [](std::string& body) { body.resize(body.size() / 2); }},
        {"an HTML page, Size -1", "-1", [](std::string& body) { body = "<html></html>"; }},
    };
    const std::string bundle = tools::publish(src, storage).bundles.front();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        engine::Preferences::deleteKey("generation");
        // Removed so that this bundle has to be fetched in each case, and so that its absence
        // afterwards means the spoiled one was not stored.
        fs::remove(root() + bundle);
        apiThrough([&](synctest::FaultProxy::Answer& a) {
            // Cuts the Size member out together with the comma before it, or puts the case's value
            // there: `,"Size":5120` becomes `,"Size":0`. It applies to every answer of the API,
            // and the MD5 entries stay as they are.
            static const std::regex size(R"re(,?"Size":-?[0-9]+)re");
            a.body =
                std::regex_replace(a.body, size, c.size ? std::string(",\"Size\":") + c.size : "");
        });
        storageThrough([&](synctest::FaultProxy::Answer& a) {
            // The proxy sends the changed body as a complete answer with status 200, so the
            // transfer itself succeeds and the checksum is left to find the difference.
            if (a.request.path.ends_with("/content/bundles/" + bundle)) c.spoil(a.body);
        });
        auto run = start();
        EXPECT_EQ(run.end, End::Notice);
        EXPECT_NE(run.failure.find("MD5"), std::string::npos) << run.failure;
        EXPECT_FALSE(fs::exists(root() + bundle)) << "nothing stored under its name";
        EXPECT_TRUE(engine::Preferences::getString("generation").empty()) << "no stamp";
    }
}

TEST_F(SyncChain, AnUnchangedStampStillFetchesTheFilesMissingOrShort) {
    ASSERT_EQ(start().end, End::Login);
    const std::string stamp = engine::Preferences::getString("generation");
    auto bundles = tools::publish(src, storage).bundles;
    auto markerFiles = storedNames("MarqenMarkers");
    ASSERT_GE(bundles.size(), 3u);
    fs::remove(root() + bundles[0]);
    // Half the length under the right name: a check for mere existence would accept it, while the
    // missing bundle and the missing marker cover the plainer case.
    fs::resize_file(root() + bundles[1], fs::file_size(root() + bundles[1]) / 2);
    fs::remove(markers() + markerFiles[0]);

    auto repaired = start();
    ASSERT_EQ(repaired.end, End::Login);
    EXPECT_EQ(repaired.downloads, 1 + 1 + 2)
        << "the removed marker, the catalogue, and the two content files that were not whole";
    for (auto& b : bundles)
        expectSameFile(storage / "content/bundles" / b, root() + b);
    for (auto& m : markerFiles)
        expectSameFile(storage / "MarqenMarkers" / m, markers() + m);
    // Repairing single files does not change what the catalogue says, so the stamp has to come out
    // as before.
    EXPECT_EQ(engine::Preferences::getString("generation"), stamp);

    auto whole = start();
    ASSERT_EQ(whole.end, End::Login);
    EXPECT_EQ(whole.downloads, 1) << "nothing left to fetch but the catalogue";
}

TEST_F(SyncChain, ASecondStartWaitsForTheOneWritingTheDataFolderAndThenRepairsWhatItLeft) {
    ASSERT_EQ(start().end, End::Login);
    auto bundles = tools::publish(src, storage).bundles;
    fs::remove(root() + bundles[0]); // what an interrupted writer may leave
    auto markerFiles = storedNames("MarqenMarkers");
    // With every image gone, this start has something to write to the marker folder at once, so an
    // empty folder while it waits means that it really held back.
    for (auto& m : markerFiles)
        fs::remove(markers() + m);

    // Another process's sync holds the folder (a child, so that the lock is not ours).
    int ready[2], end[2];
    // One pipe carries the child's report that it has the lock, the other the test's order to end.
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(end), 0);
    const std::string folder = root();
    const pid_t other = ::fork();
    if (other == 0) {
        // Plain system calls only: the child of a threaded process must not allocate.
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
        // LOCK_NB makes the child report 'n' at once if the lock is taken, instead of blocking and
        // leaving the test waiting on the pipe.
        char c = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
        (void)!::write(ready[1], &c, 1);
        (void)!::read(end[0], &c, 1); // until told to end
        ::_exit(0);
    }
    char c = 0;
    // Blocks until the child has answered, so the start below cannot reach the folder before the
    // lock is held.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    engine::LogCapture log;
    int waited = 0;
    bool released = false;
    eachFrame = [&] {
        // The log line is the sign that the start has met the lock; frames before it do not count.
        const bool waiting = std::ranges::any_of(log.texts(), [](const std::string& t) {
            return t.find("another sync is running") != std::string::npos;
        });
        if (!waiting || released) return;
        EXPECT_TRUE(storedIn(markers()).empty()) << "nothing written while the other runs";
        // The marker folder is checked on 30 waiting frames before the child is told to end. Its
        // exit closes the descriptor and with it the lock, and waiting for the process makes sure
        // this has happened before the next frame.
        if (++waited == 30) {
            (void)!::write(end[1], &c, 1);
            ::waitpid(other, nullptr, 0);
            released = true;
        }
    };
    auto second = start();
    eachFrame = nullptr;
    EXPECT_TRUE(released) << "the second start waited";
    ASSERT_EQ(second.end, End::Login);
    for (auto& b : bundles)
        EXPECT_TRUE(fs::exists(root() + b)) << b;
    for (auto& m : markerFiles)
        EXPECT_TRUE(fs::exists(markers() + m)) << m;
    for (int fd : {ready[0], ready[1], end[0], end[1]})
        ::close(fd);
}

// Files large enough to be checked behind their transfer: the next one downloads while the one
// before is checked, and a file that fails its check (same length, one byte changed, so only
// its MD5 tells) ends the batch as any failed download does: the notice, no stamp, nothing
// wrong or half under a real name, no temporary file; the next start fetches everything whole.
TEST_F(SyncChain,
       AFileThatFailsItsCheckWhileTheNextDownloadsIsAFailedDownloadAndKeepsNothingWrong) {
    const fs::path bundles = storage / "content/bundles";
    // Just short of a whole number of MiB: most of a MiB is left to check when the last byte
    // comes.
    const std::vector<std::string> names = {"big_1", "big_2", "big_3"};
    for (std::size_t n = 0; n < names.size(); ++n) {
        // 3 MiB less 20000 bytes is 3125728, and adding n gives each file its own length.
        std::string bytes(3 * 1024 * 1024 - 20000 + n, '\0');
        // Fixed arithmetic fills the files, so every run sees the same bytes, and the offset n
        // makes the files differ from each other.
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(((i + n) * 2654435761u) >> 9);
        ASSERT_TRUE(engine::FileSystem::replaceFile((bundles / names[n]).string(), bytes));
    }
    // The catalogue is written by hand and replaces the sample one, so that these three files, in
    // this order, are the whole content.
    ASSERT_TRUE(engine::FileSystem::replaceFile(
        (storage / "convertcsv.json").string(),
        R"({"data":[{"items":[{"assets_name":"big_1"},{"assets_name":"big_2"},)"
        R"({"assets_name":"big_3"}],"update":"bigs"}]})"));
    // The first and the last file are spoiled in turn: one failure with more files to come, and
    // one where no later download is left to reveal it.
    for (std::size_t spoiled : {std::size_t{0}, std::size_t{2}}) {
        SCOPED_TRACE(names[spoiled] + " spoiled");
        engine::Preferences::deleteKey("generation");
        for (auto& n : names)
            fs::remove(root() + n);
        std::vector<std::string> asked;
        storageThrough([&](synctest::FaultProxy::Answer& a) {
            if (!a.request.path.starts_with("/VarnelApps/VarnelAR/content/bundles/")) return;
            // Notes the order in which files are requested, for the limit checked at the end of
            // the round.
            asked.push_back(a.request.path.substr(a.request.path.rfind('/') + 1));
            if (asked.back() == names[spoiled]) a.body[a.body.size() / 2] ^= 0x20;
        });
        auto run = start();
        EXPECT_EQ(run.end, End::Notice);
        EXPECT_NE(run.failure.find("MD5"), std::string::npos) << run.failure;
        EXPECT_NE(run.failure.find(names[spoiled]), std::string::npos) << run.failure;
        EXPECT_TRUE(engine::Preferences::getString("generation").empty()) << "no stamp";
        EXPECT_FALSE(fs::exists(root() + names[spoiled])) << "nothing stored under its name";
        for (std::size_t n = 0; n < names.size(); ++n) {
            // With big_1 spoiled, big_3 must not exist, while big_2 may have been under way and
            // may be absent or whole. With big_3 spoiled, the two before it are compared if they
            // are there.
            if (n > spoiled + 1)
                EXPECT_FALSE(fs::exists(root() + names[n])) << names[n] << " never started";
            else if (n != spoiled && fs::exists(root() + names[n]))
                expectSameFile(bundles / names[n], root() + names[n]);
        }
        for (auto& name : engine::FileSystem::listFiles(root()))
            EXPECT_NE(name.rfind(".tmp-", 0), 0u) << name;
        // With big_1 spoiled this allows two requests, for itself and big_2, and a request for
        // big_3 would break it.
        EXPECT_LE(asked.size(), spoiled + 2) << "at most the file after the failed one began";
    }
    // The spoiling proxy goes away and the address returns to the service, so the last start gets
    // clean answers and may store the catalogue's stamp.
    storageProxy.reset();
    deployment.hosts.dev_storage = "127.0.0.1:" + std::to_string(svc->httpsPort());
    ASSERT_EQ(start().end, End::Login);
    for (auto& n : names)
        expectSameFile(bundles / n, root() + n);
    EXPECT_EQ(engine::Preferences::getString("generation"), "bigs");
}
