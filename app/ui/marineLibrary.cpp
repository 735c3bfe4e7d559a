/*
 * Turns the AR screen's overlays off while this component is enabled and back on when it is
 * disabled. Both events first write UIManager's MarineLibs flag, then derive every visibility from
 * it, so the flag has to be set before isRunAction runs.
 */
#include "app/ui/marineLibrary.h"

#include "app/ar/MarqenImageTrackableEventHandler.h"
#include "app/ui/SetUIManager.h"
#include "app/ui/UIManager.h"
#include "engine/render/Camera.h"

namespace varnelar {

namespace {
// Without a UIManager the flag can't be kept and this reads false, so libObject stays hidden even
// on enabling.
bool libraryOpen() {
    auto* ui = UIManager::instance.get();
    return ui && ui->MarineLibs;
}
void setMarineLibs(bool value) {
    if (auto* ui = UIManager::instance.get()) ui->MarineLibs = value;
}
} // namespace

void marineLibrary::onEnabled() {
    setMarineLibs(true);
    isRunAction();
}

void marineLibrary::onDisabled() {
    setMarineLibs(false);
    isRunAction();
}

void marineLibrary::isRunAction() {
    UIOnOrOff(!libraryOpen());
    if (libObject) libObject->setActive(libraryOpen());
}

void marineLibrary::UIOnOrOff(bool myBool) {
    if (auto* ui = UIManager::instance.get()) {
        if (ui->ButtonHelp) ui->ButtonHelp->sceneObject().setActive(myBool);
        if (ui->GamePointer) ui->GamePointer->setActive(myBool && !anyPageTracked());
        if (ui->SP_Features) ui->SP_Features->setActive(myBool);
        if (ui->CameraAR)
            if (auto* camera = ui->CameraAR->get<engine::Camera>()) camera->setEnabled(myBool);
    }
    if (auto* set = SetUIManager::instance.get()) set->SetRecord(myBool);
}

} // namespace varnelar
