/*
 * Fills and shows the description panel, reached by tapped objects through the static panelDescUI,
 * and switches named panel buttons. A tap before that reference is set does nothing.
 */
#include "app/ui/PanelDescUI.h"

#include "engine/core/Operations.h"

namespace varnelar {

void PanelDescUI::ActiveUiDesc(const std::string& value) {
    if (PanelUI) PanelUI->setActive(true);
    if (textDes) textDes->setText(value);
}

void PanelDescUI::ActiveButton(const std::string& value) {
    // All go off before the matches go on, so buttons sharing a name appear together and an
    // unknown name leaves none.
    for (auto& button : PanelButton)
        if (button) button->setActive(false);
    for (auto& button : PanelButton)
        if (button && button->name() == value) button->setActive(true);
}

void ActiveDescButton::onTap() {
    if (auto* panel = PanelDescUI::panelDescUI.get()) panel->ActiveUiDesc(valueDesc);
}

engine::Routine PanelActivated::showLater() {
    co_await engine::wait::seconds(times);
    // Tested after the wait, since the panel may have gone in the meantime.
    if (MyPanel) MyPanel->setActive(true);
}

namespace {
// What buttons, scripted runs and animation events can call.
const auto operations = engine::operationsOf<PanelDescUI>("PanelDescUI")
                            .add("ActiveUiDesc", &PanelDescUI::ActiveUiDesc)
                            .add("ActiveButton", &PanelDescUI::ActiveButton);
} // namespace

} // namespace varnelar
