/*
 * Puts the failure notice up and takes it down. Callers use showFailureNotice, which records the
 * reason and then turns the popup on through Notif; without a NotifyScript the reason is dropped
 * and only a general warning is logged.
 */
#include "app/sync/NotifyScript.h"

#include "app/foundation/Preferences.h"
#include "engine/core/Log.h"
#include "engine/core/Operations.h"

namespace varnelar {

void NotifyScript::Notif() {
    // Without a popup object nothing appears, yet the reason stays readable through failure().
    if (PopNotif) PopNotif->setActive(true);
}

void NotifyScript::NotifyMe() {
    PreferenceWrites::deleteKey(PrefKeys::Generation);
    if (PopNotif) PopNotif->setActive(false);
}

void showFailureNotice(std::string why) {
    if (NotifyScript::notify) {
        NotifyScript::notify->_failure = std::move(why);
        NotifyScript::notify->Notif();
    } else
        engine::Log::warning("NotifyScript: a request failed and no failure notice exists");
}

namespace {
// Notif shows the notice; NotifyMe is its dismiss button.
const auto operations = engine::operationsOf<NotifyScript>("NotifyScript")
                            .add("Notif", &NotifyScript::Notif)
                            .add("NotifyMe", &NotifyScript::NotifyMe);
} // namespace

} // namespace varnelar
