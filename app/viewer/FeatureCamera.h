#pragma once
// The viewer's three view modes ("Panoramic", "Gyro Mode", "VR Mode"): which camera controller
// runs, which camera renders, which panels show, and whether the screen may sleep.
#include "app/ui/Widgets.h"
#include "app/viewer/CameraControl.h"
#include "engine/assets/Sprite.h"
#include "engine/core/Component.h"
#include "engine/core/Fields.h"
#include "engine/core/SceneObject.h"

#include <memory>
#include <string>
#include <vector>

namespace varnelar {

struct spriteUI {
    std::shared_ptr<engine::Sprite> sprite;
};
ENGINE_FIELD_RECORD(spriteUI, sprite)

// One mode button: element 0 of spriteUi is its normal sprite, element 1 its highlighted one.
struct TextureClass {
    std::string Name;
    std::vector<spriteUI> spriteUi;
    engine::Ref<engine::Image> image;
};
ENGINE_FIELD_RECORD(TextureClass, Name, spriteUi, image)

class FeatureCamera : public engine::BehaviourComponent<FeatureCamera> {
public:
    static inline engine::Ref<FeatureCamera> current;
    static constexpr const char* Panoramic = "Panoramic";
    static constexpr const char* GyroMode = "Gyro Mode";
    static constexpr const char* VRMode = "VR Mode";

    engine::Ref<CameraControl> _CameraControl;
    std::vector<TextureClass> _TextureClass;
    engine::Ref<engine::SceneObject> _Camera; // the panorama camera: renders only in "Panoramic"
    engine::Ref<engine::SceneObject> _Gvr;    // the gyro view: active in the other two modes
    engine::Ref<engine::SceneObject> GyroBtn, PanoBtn, VRBtn;
    engine::Ref<engine::SceneObject> GyroUI, PanoUI;
    engine::Ref<engine::SceneObject> PanelUI;
    engine::Ref<engine::SceneObject> ParentThis; // may be unset
    bool ActiveGVR = false;

    engine::SceneObject* Gvr() const { return _Gvr.get(); }

    void ChangeViewOptions(const std::string& name);
    void playAnim(bool) {}

protected:
    void onCreate() override { current = this; }

private:
    void ResetButton(const std::string& name);
    void GetFeatures(const std::string& NameFeature);
    void SetCamera(bool cam) { ActiveGVR = cam; }

    ENGINE_FIELDS(_CameraControl, _TextureClass, _Camera, _Gvr, GyroBtn, PanoBtn, VRBtn, GyroUI,
                  PanoUI, PanelUI, ParentThis, ActiveGVR)
};

} // namespace varnelar
