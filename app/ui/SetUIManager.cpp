/*
 * Switches three panels that other code reaches through the static instance, and closes them
 * together with the rest of the AR screen's interface by way of UIManager. UIControll only
 * forwards to these setters and does nothing while no SetUIManager exists.
 */
#include "app/ui/SetUIManager.h"

#include "app/ui/UIManager.h"
#include "engine/core/Operations.h"

namespace varnelar {

namespace {
void show(const engine::Ref<engine::SceneObject>& object, bool active) {
    if (object) object->setActive(active);
}
} // namespace

void SetUIManager::SetHelp(bool value) {
    show(PanelHelp, value);
}
void SetUIManager::SetSetting(bool value) {
    show(PanelSetting, value);
}
void SetUIManager::SetRecord(bool value) {
    show(PanelRecord, value);
}

void SetUIManager::CloseAll() {
    // Hidden here as well as in CloseAllUI, so the panels close even without a UIManager. The
    // record panel is left as it is.
    show(PanelSetting, false);
    show(PanelHelp, false);
    if (auto* ui = UIManager::instance.get()) {
        // The order matters: CloseAllUI switches the AR camera off and AssetMarker(true) switches
        // it on again. The other way round it would end up off.
        ui->CloseAllUI();
        ui->AssetMarker(true);
    }
}

void UIControll::ActivePopup() {
    if (auto* set = SetUIManager::instance.get()) set->SetSetting(true);
}

// Shows or hides the record panel; no camera is switched here.
void UIControll::ActiveCamera(bool value) {
    if (auto* set = SetUIManager::instance.get()) set->SetRecord(value);
}

namespace {
// What buttons, scripted runs and animation events can call.
const auto operations = engine::operationsOf<SetUIManager>("SetUIManager")
                            .add("SetHelp", &SetUIManager::SetHelp)
                            .add("SetSetting", &SetUIManager::SetSetting)
                            .add("SetRecord", &SetUIManager::SetRecord)
                            .add("CloseAll", &SetUIManager::CloseAll);
const auto uIControllOperations = engine::operationsOf<UIControll>("UIControll")
                                      .add("ActivePopup", &UIControll::ActivePopup)
                                      .add("ActiveCamera", &UIControll::ActiveCamera);
} // namespace

} // namespace varnelar
