// The failure notice names why the start-up chain stopped, "Try again" runs the chain once more,
// and "Safety notes" opens the maker's text: against the real content service on 127.0.0.1.
#include "app/foundation/Preferences.h"
#include "app/sync/NotifyScript.h"
#include "app/ui/SafetyNotes.h"
#include "cli/Headless.h"
#include "engine/core/Runtime.h"
#include "engine/net/WebRequest.h"
#include "engine/platform/ApplicationOverride.h"
#include "engine/storage/Preferences.h"
#include "engine/storage/TempFolder.h"
#include "scenes/Scenes.h"
#include "service/ContentService.h"
#include "tools/DevCert.h"
#include "tools/Publisher.h"
#include "tools/SampleContent.h"

#include "SampleService.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace varnelar;
namespace fs = std::filesystem;

namespace {

using synctest::ApiKey;

// A loopback port that is bound but never listened on: a connection to it is refused at once.
class DeadPort {
public:
    // The address leaves the port at 0, so the system picks a free one, and `getsockname` reads it
    // back in network byte order. The socket stays open for the object's lifetime, which keeps
    // another program from taking the port and answering on it.
    DeadPort() : _fd(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t n = sizeof a;
        getsockname(_fd, reinterpret_cast<sockaddr*>(&a), &n);
        _port = ntohs(a.sin_port);
    }
    ~DeadPort() { close(_fd); }
    std::string host() const { return "127.0.0.1:" + std::to_string(_port); }

private:
    int _fd;
    int _port = 0;
};

// Each test gets its own service, folders and deployment from the base. Tests change `deployment`
// or the service's storage first and then build a Runtime, since the scenes are registered with
// the deployment as it stands at that moment.
class FailureNotice : public ::testing::Test, protected synctest::SampleService {
protected:
    // Steps until `done` or a frame budget runs out (network answers come within a few frames).
    template <class Done> bool stepUntil(engine::Runtime& rt, Done done, int frames = 3000) {
        // The manual clock does not wait for real time, so the short sleep is what lets the
        // service's threads answer: 3000 frames give them at least 0.6 s. `done` is asked before
        // each step and once after the last, so a result of the final step still counts.
        for (int i = 0; i < frames; ++i) {
            if (done()) return true;
            rt.step();
            usleep(200);
        }
        return done();
    }
    // Start, once the marker list has an answer, as a user would press it.
    bool pressStart(engine::Runtime& rt) {
        // The caution button serves as the sign that the list has come. Being interactable counts
        // only after it has been seen disabled, or a frame before the request went out would pass
        // for an answer. A missing button just means another step.
        bool sawWait = false;
        bool ready = stepUntil(rt, [&] {
            auto* caution = headless::button(scenes::CautionButton);
            if (!caution) return false;
            sawWait |= !caution->interactable();
            return sawWait && caution->interactable();
        });
        if (ready) varnelar::press(*headless::button(scenes::StartButton));
        return ready;
    }
    // The pointer is tested first, as there may be no notice object yet while a scene is coming
    // up.
    bool noticeShown() const { return NotifyScript::notify && NotifyScript::notify->isShown(); }
    std::string noticeText(engine::Runtime& rt) {
        // An absent message yields an empty text, so the caller's comparison fails with a readable
        // report and nothing is dereferenced.
        auto* message = rt.scenes().find("/UiRoot/FailureNotice/Card/Message");
        return message ? message->get<engine::Text>()->text() : "";
    }
};

} // namespace

TEST_F(FailureNotice, NamesTheCauseInPlainWords) {
    struct Case {
        const char* name;
        std::function<void(Deployment&)> spoil;
        FailureCause cause;
        const char* words;
    };
    // Declared outside the loop because the first case refers to it by reference and its port must
    // stay refused while that case runs.
    DeadPort dead;
    // The refused key has the length and leading underscore of the served one, so its value is
    // what the service turns down. The last case deletes a bundle from the service's storage and
    // nothing puts it back: a case added after it would run with that file missing.
    const Case cases[] = {
        {"no connection",
         [&](Deployment& d) { d.hosts.dev_api = d.hosts.dev_storage = dead.host(); },
         FailureCause::NoConnection, "cannot be reached"},
        {"a refused key", [](Deployment& d) { d.apiKey = "_" + std::string(32, 'x'); },
         FailureCause::KeyRefused, "refused this app's key"},
        {"no config", [](Deployment& d) { d = Deployment{}; }, FailureCause::NoConfig,
         "No content service is configured"},
        {"a content file gone",
         [this](Deployment&) { fs::remove(storage / "content" / "bundles" / "varnelar_tidegrid"); },
         FailureCause::ContentIncomplete, "The content is incomplete"},
    };
    const Deployment good = deployment;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from the working deployment, because `spoil` changes the shared
        // member. Clearing the preferences below likewise keeps a stamp from an earlier case out
        // of this one.
        deployment = good;
        c.spoil(deployment);
        engine::Preferences::deleteAll();
        engine::Runtime rt(std::make_unique<engine::ManualClock>());
        scenes::registerAll(rt.scenes(), deployment);
        rt.scenes().loadSceneNow(0);
        ASSERT_TRUE(pressStart(rt));
        ASSERT_TRUE(stepUntil(rt, [&] { return noticeShown(); }));
        EXPECT_EQ(NotifyScript::notify->cause(), c.cause) << NotifyScript::notify->failure();
        EXPECT_NE(noticeText(rt).find(c.words), std::string::npos) << noticeText(rt);
        EXPECT_NE(rt.scenes().find("/UiRoot/FailureNotice/Card/RetryButton"), nullptr);
    }
}

TEST_F(FailureNotice, TryAgainRunsTheChainAgainAndReachesLoginOnceTheServiceHasItAll) {
    // Moved aside inside the same temporary folder, so a plain rename takes it away and brings it
    // back whole.
    const fs::path list = storage / "v1" / "MarkerData.json", aside = tmp / "list.aside";
    fs::rename(list, aside);
    engine::Runtime rt(std::make_unique<engine::ManualClock>());
    scenes::registerAll(rt.scenes(), deployment);
    rt.scenes().loadSceneNow(0);
    ASSERT_TRUE(pressStart(rt));
    ASSERT_TRUE(stepUntil(rt, [&] { return noticeShown(); }));
    EXPECT_EQ(NotifyScript::notify->cause(), FailureCause::ContentIncomplete);

    // Planted after the failure and before the retry. The chain had not finished, so without this
    // there would be no stamp whose removal could be observed.
    engine::Preferences::setString(PrefKeys::Generation, "stale");
    fs::rename(aside, list);
    varnelar::press(*headless::button(scenes::RetryButton));
    ASSERT_TRUE(stepUntil(rt, [&] {
        return rt.scenes().activeScene().name() == scenes::LoginName;
    })) << (noticeShown() ? NotifyScript::notify->failure() : "no notice");
    // Dismissed as OK dismisses: the stale stamp was forgotten, so everything came anew.
    const std::string stamp = engine::Preferences::getString(PrefKeys::Generation);
    EXPECT_FALSE(stamp.empty());
    EXPECT_NE(stamp, "stale");
    // Reaching the login scene could also follow from a skipped download; the bundle on the device
    // shows that the content came.
    EXPECT_TRUE(fs::exists(tmp / "app/StreamingAssets/Resources/varnelar_tidegrid"));
    std::vector<std::string> kept;
    // Objects kept across scenes survive the retry. If the second run created them anew, a name
    // would be listed twice; the comparison also fixes their order.
    for (auto& root : rt.scenes().persistentScene().roots())
        kept.push_back(root->name());
    EXPECT_EQ(kept, (std::vector<std::string>{"App", "AudioFx"})) << "kept objects made twice";
}

TEST_F(FailureNotice, SafetyNotesOpenTheMakersTextAndCloseAgain) {
    // Has to be set before the scenes are registered with this deployment.
    deployment.safetyNotes = "Mind the stairs.";
    engine::Runtime rt(std::make_unique<engine::ManualClock>());
    scenes::registerAll(rt.scenes(), deployment);
    rt.scenes().loadSceneNow(0);
    ASSERT_TRUE(stepUntil(rt, [&] {
        auto* caution = headless::button(scenes::CautionButton);
        return caution && caution->interactable();
    }));
    auto* ui = rt.scenes().find("/UiRoot");
    ASSERT_NE(ui, nullptr);
    ASSERT_NE(ui->get<SafetyNotes>(), nullptr);
    // The panel is hidden at first, so the test takes it from the component's own reference and
    // follows that one object through opening and closing.
    engine::SceneObject* panel = ui->get<SafetyNotes>()->Panel.get();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->name(), scenes::SafetyPanel);
    EXPECT_FALSE(panel->isActiveInTree());
    varnelar::press(*headless::button(scenes::CautionButton));
    rt.step();
    EXPECT_TRUE(panel->isActiveInTree());
    auto* text = rt.scenes().find("/UiRoot/SafetyPanel/Card/Text");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->get<engine::Text>()->text(), "Mind the stairs.");
    varnelar::press(*headless::button(scenes::SafetyCloseButton));
    rt.step();
    EXPECT_FALSE(panel->isActiveInTree());
}
