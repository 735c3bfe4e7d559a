#pragma once
// The help, settings and record panels of the AR screen.
#include "engine/core/Component.h"
#include "engine/core/Fields.h"
#include "engine/core/SceneObject.h"

namespace varnelar {

class SetUIManager : public engine::BehaviourComponent<SetUIManager> {
public:
    static inline engine::Ref<SetUIManager> instance;

    engine::Ref<engine::SceneObject> PanelHelp;
    engine::Ref<engine::SceneObject> PanelSetting;
    engine::Ref<engine::SceneObject> PanelRecord;

    void SetHelp(bool value);
    void SetSetting(bool value);
    void SetRecord(bool value);
    // The close button of the panels.
    void CloseAll();

protected:
    void onCreate() override { instance = this; }

    ENGINE_FIELDS(PanelHelp, PanelSetting, PanelRecord)
};

// Two shortcuts for buttons.
class UIControll : public engine::BehaviourComponent<UIControll> {
public:
    void ActivePopup();
    void ActiveCamera(bool value);
};

} // namespace varnelar
