#include "app/sync/NotifyScript.h"

#include "app/foundation/Preferences.h"
#include "app/sync/Protocol.h"
#include "app/ui/LoadSceneManager.h"
#include "engine/core/Log.h"
#include "engine/core/Operations.h"
#include "engine/core/Runtime.h"
#include "engine/net/WebRequest.h"

namespace varnelar {
namespace {
// Set by "Try again": the next start-up scene presses Start once its marker list is in. Held as
// the kept scene loader of the run that asked, so that it reads as unset once that run is over.
engine::Ref<LoadSceneManager> retryFor;
bool startsWith(const std::string& text, std::string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}
} // namespace

std::string_view causeMessage(FailureCause cause) {
    switch (cause) {
    case FailureCause::NoConnection:
        return "The content service cannot be reached. Check your connection, then try again.";
    case FailureCause::KeyRefused:
        return "The content service refused this app's key. Ask the maker for a current config.";
    case FailureCause::NoConfig:
        return "No content service is configured. The README shows how to point the app at one.";
    case FailureCause::ContentIncomplete:
        break;
    }
    return "The content is incomplete: a file could not be downloaded whole. Try again.";
}

FailureCause causeOf(const engine::WebRequest& request) {
    const long status = request.responseCode();
    if (status == 401 || status == 403) return FailureCause::KeyRefused;
    if (status >= 500) return FailureCause::NoConnection;
    if (status >= 400) return FailureCause::ContentIncomplete;
    // No status: no answer, unless what came was cut short, too long or could not be stored.
    const std::string& error = request.error();
    if (startsWith(error, "Body") || startsWith(error, "Cannot") || startsWith(error, "Out of"))
        return FailureCause::ContentIncomplete;
    return FailureCause::NoConnection;
}

void NotifyScript::Notif() {
    // Without a popup object nothing appears, yet the reason stays readable through failure().
    if (PopNotif) PopNotif->setActive(true);
}

void NotifyScript::NotifyMe() {
    PreferenceWrites::deleteKey(PrefKeys::Generation);
    if (PopNotif) PopNotif->setActive(false);
}

void NotifyScript::TryAgain() {
    NotifyMe();
    retryFor = LoadSceneManager::loadSceneManager;
    engine::scenes().loadScene(0);
}

void NotifyScript::onFrame() {
    if (!retryFor || retryFor != LoadSceneManager::loadSceneManager || !StartControl ||
        !CautionControl)
        return;
    // The marker list's request holds the safety button until it has an answer.
    if (!CautionControl->interactable()) {
        _sawListWait = true;
        return;
    }
    if (!_sawListWait) return;
    retryFor = nullptr;
    press(*StartControl);
}

void showFailureNotice(FailureCause cause, std::string why) {
    if (NotifyScript::notify) {
        auto& n = *NotifyScript::notify;
        n._cause = n.serviceConfigured ? cause : FailureCause::NoConfig;
        n._failure = std::move(why);
        if (n.Message) n.Message->setText(std::string(causeMessage(n._cause)));
        n.Notif();
    } else
        engine::Log::warning("NotifyScript: a request failed and no failure notice exists");
}

void showFailureNotice(const engine::WebRequest& request) {
    showFailureNotice(causeOf(request), protocol::failureOf(request));
}

void showFailureNotice(std::string why) {
    showFailureNotice(FailureCause::ContentIncomplete, std::move(why));
}

namespace {
// Notif shows the notice; NotifyMe is its dismiss button, TryAgain its retry button.
const auto operations = engine::operationsOf<NotifyScript>("NotifyScript")
                            .add("Notif", &NotifyScript::Notif)
                            .add("NotifyMe", &NotifyScript::NotifyMe)
                            .add("TryAgain", &NotifyScript::TryAgain);
} // namespace

} // namespace varnelar
