#pragma once
// The one failure notice of the start-up chain. Dismissing it forgets the stored catalogue
// generation, so that the next start downloads everything again.
#include "engine/core/Component.h"
#include "engine/core/SceneObject.h"

namespace varnelar {

class NotifyScript : public engine::Behaviour<NotifyScript> {
public:
    static inline engine::Ref<NotifyScript> notify;
    engine::Ref<engine::SceneObject> PopNotif;

    void Notif();
    void NotifyMe();
    bool isShown() const { return PopNotif && PopNotif->activeSelf(); }

    void onCloned(const engine::CloneMap& map) override { PopNotif = map.map(PopNotif); }

protected:
    void awake() override { notify = this; }
};

// Shows the failure notice, when the scene has one.
void showFailureNotice();

} // namespace varnelar
