#pragma once
// The overlays of the AR view and the feature buttons of the scanned product.
#include "app/ui/Widgets.h"
#include "engine/core/Component.h"
#include "engine/core/Fields.h"
#include "engine/core/SceneObject.h"

#include <string>

namespace varnelar {

class UIManager : public engine::BehaviourComponent<UIManager> {
public:
    static inline engine::Ref<UIManager> instance;
    // The full ocean-puzzle product: its feature panel has all three buttons.
    static constexpr const char* FullProduct = "varnelar_tidegrid";

    engine::Ref<ClickButton> ButtonSetting;
    engine::Ref<ClickButton> ButtonHelp;
    engine::Ref<engine::SceneObject> CameraAR;
    engine::Ref<engine::SceneObject> GamePointer;
    engine::Ref<engine::SceneObject> BlankScreen;
    engine::Ref<engine::SceneObject> SP_Features;
    engine::Ref<engine::SceneObject> OceanZone;
    engine::Ref<engine::SceneObject> MarineLib;
    engine::Ref<engine::SceneObject> VRMode;
    engine::Ref<engine::SceneObject> Panel_MarineZone;
    engine::Ref<engine::SceneObject> Panel_OceanZone;
    engine::Ref<engine::SceneObject> IsMarkerObject;
    bool VRActive = false;
    bool MarineLibs = false; // a browser is open: found and lost events leave music and panels
    std::string currentScannedMarker;

    void ActivatedSetting();
    void ActivatedHelp();
    void ActivatedZoneMarine();
    void ActivatedLibMarine();
    void ActivatedCamera(bool value);
    void CloseAllUI();
    void AssetMarker(bool value);
    void AksesFeature(const std::string& value);

protected:
    void onCreate() override { instance = this; }

private:
    void CheckActiveMarker();
    void arCameraComponentOff();

    ENGINE_FIELDS(ButtonSetting, ButtonHelp, CameraAR, GamePointer, BlankScreen, SP_Features,
                  OceanZone, MarineLib, VRMode, Panel_MarineZone, Panel_OceanZone, IsMarkerObject,
                  VRActive, MarineLibs, currentScannedMarker)
};

} // namespace varnelar
