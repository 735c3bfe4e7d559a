#pragma once
// The one failure notice of the start-up chain. Dismissing it forgets the stored catalogue
// generation, so that the next start downloads everything again.
#include "engine/core/Component.h"
#include "engine/core/Fields.h"
#include "engine/core/SceneObject.h"

#include <string>

namespace varnelar {

class NotifyScript : public engine::Behaviour<NotifyScript> {
public:
    static inline engine::Ref<NotifyScript> notify;
    engine::Ref<engine::SceneObject> PopNotif;

    void Notif();
    void NotifyMe();
    bool isShown() const { return PopNotif && PopNotif->activeFlag(); }
    // What failed last, for support tools; never shown in the notice itself.
    const std::string& failure() const { return _failure; }

protected:
    void onCreate() override { notify = this; }

private:
    friend void showFailureNotice(std::string why);
    std::string _failure;

    ENGINE_FIELDS(PopNotif, _failure)
};

// Shows the failure notice, when the scene has one, and remembers why.
void showFailureNotice(std::string why);

} // namespace varnelar
