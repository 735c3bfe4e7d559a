// The two loading-screen fills follow the download in flight, scaled by the batch counters.
#include "app/foundation/AppsVersion.h"
#include "app/foundation/ConfigSettingAPI.h"
#include "app/sync/GetDlAssets.h"
#include "app/sync/ProgressRequest.h"
#include "app/ui/LoadSceneManager.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/net/Gate.h"
#include "engine/net/RawServer.h"
#include "engine/net/TestServer.h"
#include "engine/net/detail/NetPump.h"
#include "engine/storage/FileSystem.h"
#include "engine/storage/TempFolder.h"

#include <gtest/gtest.h>

using namespace varnelar;

namespace {

// An even number, so that the two writes of 32,768 bytes add up to exactly the announced length.
constexpr std::size_t BodySize = 64 * 1024;

// A scene with the download slot, the progress reader and the loading manager, plus a local server
// that can hold a body at its midpoint. Both images are kept as raw pointers, which stay valid
// only while the scene is loaded.
struct Fills : ::testing::Test {
    // Declared before the server, so it is destroyed after it: a handler may still be waiting on
    // the gate while the server shuts down.
    nettest::Gate gate;
    nettest::TestServer server;
    engine::Runtime rt{std::make_unique<engine::ManualClock>()};
    FillImage* load = nullptr;
    FillImage* dumm = nullptr;

    Fills() {
        // Sends exactly half the body, then waits for the gate before the rest.
        server.http().Get("/file", [this](const httplib::Request&, httplib::Response& res) {
            // The provider is called again until the announced length is sent. Offset 0 yields the
            // first half at once; the next call comes at offset 32,768 and blocks on the gate, so
            // the client rests at exactly 50%.
            res.set_content_provider(
                BodySize, "application/octet-stream",
                [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    std::string half(BodySize / 2, 'x');
                    if (offset == 0) return sink.write(half.data(), half.size());
                    gate.wait();
                    return sink.write(half.data(), half.size());
                });
        });
        server.http().Get("/small", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("ok", "text/plain");
        });
        server.start();
        rt.scenes().registerScene("S", 0, [this](engine::Scene& s) {
            auto& o = s.createObject("sync");
            o.add<AppsVersion>();
            o.add<ConfigSettingAPI>();
            o.add<GetDlAssets>();
            o.add<ProgressRequest>();
            auto& m = o.add<LoadSceneManager>();
            m.popImage = load =
                &engine::SceneObject::create("load", o.transform()).add<FillImage>();
            m._DummImage = dumm =
                &engine::SceneObject::create("dumm", o.transform()).add<FillImage>();
            // Both fills start from a known 0, so a later 0 on the main fill means that nothing
            // moved it.
            load->setFillAmount(0);
            dumm->setFillAmount(0);
        });
        rt.scenes().loadSceneNow(0);
    }
    // Runs before any member is destroyed. A test that ends early on a failed assertion would
    // otherwise leave the handler waiting while the server is taken down.
    ~Fills() override { gate.open(); }

    // Runs up to 20,000 frames and lets the network pump wait for activity between them, because
    // the manual clock does not wait for real traffic. The condition is evaluated once more at the
    // end, so it must be repeatable.
    bool stepUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 20000 && !done(); ++i) {
            rt.step();
            if (auto pump = engine::detail::NetPump::current()) pump->waitForActivity(1);
        }
        return done();
    }
};

} // namespace

TEST_F(Fills, SecondOfFourHalfReceivedThenCompleteThenTheThirdStarting) {
    auto& progress = *ProgressRequest::progressRequest;
    auto& slot = *GetDlAssets::isDlAssets;
    // The expected fill is the received share times levelUp / lenghtData: half of file 2 of 4
    // gives 0.5 × 2/4 = 0.25, and the whole file gives 1 × 2/4 = 0.5.
    progress.lenghtData = 4;
    progress.levelUp = 2;
    progress.isDownloadProgress = true;
    slot.isAssets(server.url("/file"), "");

    ASSERT_TRUE(stepUntil([&] { return dumm->fillAmount() == 0.25f; })) << dumm->fillAmount();
    EXPECT_EQ(load->fillAmount(), 0.0f) << "the main fill moves only when a file completes";

    gate.open();
    ASSERT_TRUE(stepUntil([&] { return !slot.IsRunning(); }));
    // One more frame after the slot is free, so that the fills are read after the finished
    // download has been applied.
    rt.step();
    EXPECT_FLOAT_EQ(dumm->fillAmount(), 0.5f);
    EXPECT_FLOAT_EQ(load->fillAmount(), 0.5f);

    // With the third file just begun, its received share is near 0, so the secondary fill falls
    // back while the main one keeps the 0.5 of the last completed file.
    progress.levelUp = 3;
    slot.isAssets(server.url("/small"), "");
    rt.step();
    EXPECT_LT(dumm->fillAmount(), 0.5f) << "a new file starts from 0";
    EXPECT_FLOAT_EQ(load->fillAmount(), 0.5f);
}

TEST_F(Fills, ARequestWhileTheSlotIsBusyIsDroppedWithoutTrace) {
    auto& slot = *GetDlAssets::isDlAssets;
    int raised = 0;
    slot.DlRunning.add([&](const engine::WebRequest&, const std::string& name) {
        ++raised;
        EXPECT_EQ(name, "first");
    });
    // Opened beforehand, so the second request could also finish if it were wrongly accepted, and
    // would then show up in the count.
    gate.open();
    slot.isAssets(server.url("/small?"), "first");
    slot.isAssets(server.url("/file?"), "second");
    ASSERT_TRUE(stepUntil([&] { return !slot.IsRunning(); }));
    // Extra frames give a queued second download the chance to start and raise the event; the
    // count must still be 1 afterwards.
    rt.step(3);
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(slot.fileName, "first");
}

TEST_F(Fills, ADownloadUnlikeItsListingFailsAndTheSlotStaysBusy) {
    // Ten bytes listed (MD5 of "0123456789"); what arrives: cut short with no Content-Length,
    // other bytes, the right ones, other bytes under an ETag that is no digest.
    const struct {
        const char* body;
        const char* etag;
        bool stored;
    } cases[] = {{"01234", "", false},
                 {"abcdefghij", "\"781e5e245d69b566979b86e28d23f2c7\"", false},
                 {"0123456789", "\"781e5e245d69b566979b86e28d23f2c7\"", true},
                 {"abcdefghij", "\"d41d8cd98f00b204e9800998ecf8427e-2\"", true}}; // not a digest
    for (const auto& c : cases) {
        // The header gives no length and the closing connection ends the body, so HTTP alone
        // cannot tell five bytes from a complete ten. Only the listing given to expectNext can.
        nettest::RawServer raw([&](const nettest::RawServer::Send& send) {
            send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
            send(c.body);
        });
        auto& slot = *GetDlAssets::isDlAssets;
        // The failed case before this one left the slot busy, and a busy slot drops requests, so
        // it is freed by hand.
        slot.setIsRunning(false);
        int raised = 0;
        slot.DlRunning.add([&](const engine::WebRequest&, const std::string&) { ++raised; });
        // A fresh capture for each case: a warning kept from the previous one would end the wait
        // below at once.
        engine::LogCapture log;
        slot.expectNext(10, c.etag);
        slot.isAssets(raw.url("/file?"), "bundle");
        // Success raises the event and failure logs a warning, so either one ends the wait.
        ASSERT_TRUE(stepUntil([&] { return raised > 0 || !log.warnings().empty(); })) << c.body;
        rt.step(2);
        EXPECT_EQ(raised, c.stored ? 1 : 0) << c.body;
        EXPECT_EQ(slot.IsRunning(), !c.stored) << "a failed download leaves the slot busy";
        // The handler refers to this iteration's counter and must be gone before that counter goes
        // out of scope.
        slot.DlRunning = {};
    }
}

TEST_F(Fills, AFileDownloadGoesToDiskAsItArrivesAndItsHandlerFindsItInPlace) {
    TempFolder dir;
    const std::string target = dir.path() + "/bundle";
    auto& progress = *ProgressRequest::progressRequest;
    auto& slot = *GetDlAssets::isDlAssets;
    progress.lenghtData = 2;
    progress.levelUp = 2;
    progress.isDownloadProgress = true;
    // A value the handler must overwrite: an empty string afterwards proves that it ran and was
    // given no text.
    std::string heldByHandler = "unset";
    std::optional<std::string> atHandler;
    slot.DlRunning.add([&](const engine::WebRequest& body, const std::string&) {
        heldByHandler = body.text();
        atHandler = engine::FileSystem::readAllText(target);
    });
    // Both the expectation and the target path are set before isAssets, which starts the request
    // they apply to.
    slot.expectNext(BodySize, "");
    slot.downloadInto(target);
    slot.isAssets(server.url("/file"), "");

    // With file 2 of 2, half the body gives 0.5 × 2/2 = 0.5. The gate holds it there while the
    // folder is examined.
    ASSERT_TRUE(stepUntil([&] { return dumm->fillAmount() == 0.5f; })) << dumm->fillAmount();
    auto half = engine::FileSystem::listFiles(dir.path());
    ASSERT_EQ(half.size(), 1u);
    EXPECT_EQ(half[0].rfind(".tmp-", 0), 0u) << "half a file sits beside its target: " << half[0];
    EXPECT_TRUE(progress.webRequest->text().empty()) << "nothing of it is held in memory";

    gate.open();
    ASSERT_TRUE(stepUntil([&] { return !slot.IsRunning(); }));
    rt.step();
    EXPECT_FLOAT_EQ(load->fillAmount(), 1.0f);
    EXPECT_TRUE(heldByHandler.empty());
    ASSERT_TRUE(atHandler);
    EXPECT_EQ(*atHandler, std::string(BodySize, 'x')) << "in place before the handlers run";
    // The temporary file must have become the target, with no second file left beside it.
    EXPECT_EQ(engine::FileSystem::listFiles(dir.path()), std::vector<std::string>{"bundle"});
}
