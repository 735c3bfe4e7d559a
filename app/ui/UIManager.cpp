/*
 * Switches the AR screen's panels, marker content and feature buttons on and off, reaching
 * SetUIManager and ARCamObject through their shared instances and skipping them when absent.
 * Opening settings or help first runs the common close, which also switches the AR camera off.
 * That close ends by bringing the feature panel back if a marker name is stored, so
 * currentScannedMarker decides what is left on screen afterwards.
 */
#include "app/ui/UIManager.h"

#include "app/ar/ARCamObject.h"
#include "app/ar/MarqenImageTrackableEventHandler.h"
#include "app/ui/ProductFeatures.h"
#include "app/ui/SetUIManager.h"
#include "engine/core/Log.h"
#include "engine/core/Operations.h"
#include "engine/render/Camera.h"

namespace varnelar {

namespace {
void show(const engine::Ref<engine::SceneObject>& object, bool active) {
    if (object) object->setActive(active);
}
} // namespace

void UIManager::ActivatedSetting() {
    // CloseAllUI hides PanelSetting as well, so the panel can only be shown after it.
    CloseAllUI();
    if (auto* set = SetUIManager::instance.get()) show(set->PanelSetting, true);
}

void UIManager::ActivatedHelp() {
    CloseAllUI();
    if (auto* set = SetUIManager::instance.get()) show(set->PanelHelp, true);
}

void UIManager::arCameraComponentOff() {
    if (auto* cam = ARCamObject::instance.get(); cam && cam->camera())
        if (auto* c = cam->camera()->get<engine::Camera>()) c->setEnabled(false);
}

void UIManager::ActivatedZoneMarine() {
    arCameraComponentOff();
    show(Panel_OceanZone, true);
}

void UIManager::ActivatedLibMarine() {
    arCameraComponentOff();
    show(Panel_MarineZone, true);
}

void UIManager::ActivatedCamera(bool value) {
    if (auto* set = SetUIManager::instance.get()) show(set->PanelRecord, value);
}

void UIManager::CloseAllUI() {
    show(Panel_MarineZone, false);
    show(Panel_OceanZone, false);
    show(SP_Features, false);
    if (auto* set = SetUIManager::instance.get()) {
        show(set->PanelSetting, false);
        show(set->PanelHelp, false);
    }
    if (auto* cam = ARCamObject::instance.get()) {
        cam->SetARCamera(false);
        cam->RefreshCamera();
    }
    // Must follow the hiding of SP_Features above: with a stored marker the panel comes back, its
    // buttons chosen afresh.
    CheckActiveMarker();
}

void UIManager::CheckActiveMarker() {
    if (currentScannedMarker.empty()) return;
    AksesFeature(currentScannedMarker);
    show(SP_Features, true);
}

void UIManager::AssetMarker(bool value) {
    // Off first, so that showing it starts it over.
    show(IsMarkerObject, false);
    show(IsMarkerObject, value);
    show(GamePointer, value && !anyPageTracked());
    // Hiding the marker content leaves the AR camera as it is; only showing it touches the camera.
    if (value)
        if (auto* cam = ARCamObject::instance.get()) cam->SetARCamera(true);
}

void UIManager::AksesFeature(const std::string& value) {
    engine::Log::debug("Akses " + value);
    // These defaults hold for a name ProductFeatures has no entry for: zones are on, library and
    // viewer only for FullProduct. An unlisted "abc" thus gets OceanZone alone, while an entry,
    // when there is one, replaces all three values.
    const bool full = value == FullProduct;
    bool zones = true, library = full, viewer = full;
    if (const auto features = ProductFeatures::of(value)) {
        zones = features->oceanZones;
        library = features->marineLibrary;
        viewer = features->viewer;
    }
    show(OceanZone, zones);
    show(MarineLib, library);
    show(VRMode, viewer);
}

namespace {
// What buttons, scripted runs and animation events can call.
const auto operations = engine::operationsOf<UIManager>("UIManager")
                            .add("ActivatedSetting", &UIManager::ActivatedSetting)
                            .add("ActivatedHelp", &UIManager::ActivatedHelp)
                            .add("ActivatedZoneMarine", &UIManager::ActivatedZoneMarine)
                            .add("ActivatedLibMarine", &UIManager::ActivatedLibMarine)
                            .add("ActivatedCamera", &UIManager::ActivatedCamera)
                            .add("CloseAllUI", &UIManager::CloseAllUI)
                            .add("AssetMarker", &UIManager::AssetMarker)
                            .add("AksesFeature", &UIManager::AksesFeature);
} // namespace

} // namespace varnelar
