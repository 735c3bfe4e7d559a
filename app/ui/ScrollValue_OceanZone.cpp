/*
 * Turns the vertical scroll position into one of four title sprites. Each scroll change runs
 * ValueChangeCheck, which rounds the position to tenths and lets Greet pick the sprite. Enabling
 * the view rewinds it and raises UIManager's MarineLibs flag; disabling it lowers the flag.
 */
#include "app/ui/ScrollValue_OceanZone.h"

#include "app/ui/UIManager.h"
#include "engine/core/Log.h"
#include "engine/core/Math.h"
#include "engine/core/Operations.h"
#include "engine/ui/Scrollbar.h"

namespace varnelar {

void ScrollValue_OceanZone::beforeFirstFrame() {
    if (scrollRect && scrollRect->verticalScrollbar())
        // Bound, not a lambda on `this`: skipped once this is gone, and a copy calls its copy.
        engine::bind(scrollRect->onValueChanged, *this, "ValueChangeCheck");
}

void ScrollValue_OceanZone::onEnabled() {
    // Set before the scrollRect check, so the flag follows this component even when no view is
    // assigned.
    if (auto* ui = UIManager::instance.get()) ui->MarineLibs = true;
    if (!scrollRect) return;
    if (auto* content = scrollRect->content()) content->transform().setLocalPosition({0, 0, 0});
    if (auto* bar = scrollRect->verticalScrollbar()) bar->setValue(0);
    if (auto* bar = scrollRect->horizontalScrollbar()) bar->setValue(0);
}

void ScrollValue_OceanZone::onDisabled() {
    if (auto* ui = UIManager::instance.get()) ui->MarineLibs = false;
}

void ScrollValue_OceanZone::ValueChangeCheck() {
    if (!scrollRect) return;
    // A bar value of 0.68 becomes 6.8 and rounds to 7, which selects title 1.
    if (auto* bar = scrollRect->verticalScrollbar())
        intelligence = engine::math::roundHalfEven(bar->value() * 10);
    if (titleZone) Greet();
}

void ScrollValue_OceanZone::Greet() {
    int title;
    switch (static_cast<int>(intelligence)) {
    case 10:
        title = 0;
        break;
    case 7:
        title = 1;
        break;
    case 3:
        title = 2;
        break;
    case 0:
        title = 3;
        break;
    // Positions between the four stops, such as 5, keep the title shown last.
    default:
        engine::Log::debug("Default size");
        return;
    }
    titleZone->setSprite(spriteZone[title]);
}

namespace {
// What buttons, scripted runs and animation events can call.
const auto operations = engine::operationsOf<ScrollValue_OceanZone>("ScrollValue_OceanZone")
                            .add("ValueChangeCheck", &ScrollValue_OceanZone::ValueChangeCheck);
} // namespace

} // namespace varnelar
