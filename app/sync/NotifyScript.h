#pragma once
// The one failure notice of the start-up chain. Dismissing it forgets the stored catalogue
// generation, so that the next start downloads everything again; "Try again" does the same and
// then runs the chain once more from the start-up scene.
#include "app/ui/Widgets.h"
#include "engine/core/Component.h"
#include "engine/core/Fields.h"
#include "engine/core/SceneObject.h"

#include <string>
#include <string_view>

namespace engine {
class WebRequest;
}

namespace varnelar {

// Why the chain stopped, in the words the notice uses.
enum class FailureCause { NoConnection, KeyRefused, NoConfig, ContentIncomplete };
std::string_view causeMessage(FailureCause cause);
// A failed request's cause: no answer at all, a refused key (401, 403), a short or missing file.
FailureCause causeOf(const engine::WebRequest& request);

class NotifyScript : public engine::BehaviourComponent<NotifyScript> {
public:
    static inline engine::Ref<NotifyScript> notify;
    engine::Ref<engine::SceneObject> PopNotif;
    engine::Ref<engine::Text> Message;       // the notice's text, set to the cause
    bool serviceConfigured = true;           // false: every failure is "no config"
    engine::Ref<ClickButton> StartControl;   // pressed again after "Try again"
    engine::Ref<ClickButton> CautionControl; // interactable once the marker list is in

    void Notif();
    void NotifyMe();
    // Dismisses the notice as NotifyMe does and runs the start-up chain again.
    void TryAgain();
    bool isShown() const { return PopNotif && PopNotif->activeFlag(); }
    // What failed last, for support tools; the notice shows only its cause.
    const std::string& failure() const { return _failure; }
    FailureCause cause() const { return _cause; }

protected:
    void onCreate() override { notify = this; }
    void onFrame() override;

private:
    friend void showFailureNotice(FailureCause cause, std::string why);
    std::string _failure;
    FailureCause _cause = FailureCause::NoConnection;
    bool _sawListWait = false;

    ENGINE_FIELDS(PopNotif, Message, serviceConfigured, StartControl, CautionControl, _failure)
};

// Shows the failure notice, when the scene has one, with the cause and remembers why.
void showFailureNotice(FailureCause cause, std::string why);
// A request that failed: its cause, and its method, URL (without query) and error as the why.
void showFailureNotice(const engine::WebRequest& request);
// A step that failed on what it received (a file that cannot be read or kept).
void showFailureNotice(std::string why);

} // namespace varnelar
