#pragma once
// The description panel shown when a 3D object of the content is tapped, and the small panel
// behaviours around it.
#include "app/ui/Widgets.h"
#include "engine/core/Component.h"
#include "engine/core/Fields.h"
#include "engine/core/SceneObject.h"

#include <string>
#include <vector>

namespace varnelar {

class PanelDescUI : public engine::BehaviourComponent<PanelDescUI> {
public:
    static inline engine::Ref<PanelDescUI> panelDescUI;

    engine::Ref<engine::SceneObject> PanelUI;
    std::vector<engine::Ref<engine::SceneObject>> PanelButton;
    engine::Ref<engine::Text> textDes;

    void ActiveUiDesc(const std::string& value);
    // Shows only the panel buttons named `value`.
    void ActiveButton(const std::string& value);

protected:
    void beforeFirstFrame() override { panelDescUI = this; }

    ENGINE_FIELDS(PanelUI, PanelButton, textDes)
};

// On a tappable 3D object with a collider: a tap shows its description.
class ActiveDescButton : public engine::BehaviourComponent<ActiveDescButton> {
public:
    std::string valueDesc;
    void onTap() override;

    ENGINE_FIELDS(valueDesc)
};

// Makes the described parts of loaded content tappable: every bundle collider that has a
// description on its node or above it (up to `content`) becomes a real collider with an
// ActiveDescButton carrying that text. Done on the first copy of a template, so that copies
// made from it carry both.
void makeDescriptionsTappable(engine::SceneObject& content);

// Shows a panel `times` seconds after its scene started.
class PanelActivated : public engine::BehaviourComponent<PanelActivated> {
public:
    engine::Ref<engine::SceneObject> MyPanel;
    float times = 0;

protected:
    void beforeFirstFrame() override { startRoutine(showLater()); }

private:
    engine::Routine showLater();

    ENGINE_FIELDS(MyPanel, times)
};

} // namespace varnelar
