#pragma once
// The one service that changes scenes, and the owner of the loading screen and the busy
// indicator. Survives scene changes, so its overlays cover the switch.
#include "app/ui/Widgets.h"
#include "engine/core/Component.h"
#include "engine/core/Fields.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/PointerEvent.h"

#include <string>

namespace varnelar {

class LoadSceneManager : public engine::BehaviourComponent<LoadSceneManager> {
public:
    static inline engine::Ref<LoadSceneManager> loadSceneManager;

    engine::Ref<FillImage> popImage;
    engine::Ref<FillImage> _DummImage;
    engine::Ref<engine::SceneObject> ScreenLoader;
    engine::Ref<engine::SceneObject> ObjectLoader;
    float delayCallObjet = 0;

    FillImage* loadImage() const { return popImage.get(); }
    FillImage* DummImage() const { return _DummImage.get(); }
    engine::SceneObject* ScreenLoad() const { return ScreenLoader.get(); }
    engine::SceneObject* objectLoader() const { return ObjectLoader.get(); }

    void LoadMyScene(const std::string& sceneName);
    engine::Routine LoadNewScene(std::string sceneName);

protected:
    void onCreate() override;

    ENGINE_FIELDS(popImage, _DummImage, ScreenLoader, ObjectLoader, delayCallObjet)
};

// Loads its scene when its object is clicked.
class LoadScene : public engine::BehaviourComponent<LoadScene>, public engine::TapListener {
public:
    std::string sceneName;
    void onTapped(const engine::PointerEvent& event) override;

    ENGINE_FIELDS(sceneName)
};

// Loads its scene when its scene starts (SceneIndex 0) or when LoadMyScene is invoked.
class OnLoadScene : public engine::BehaviourComponent<OnLoadScene> {
public:
    std::string sceneName;
    int SceneIndex = 0;
    float DelayCallObjet = 0;
    void LoadMyScene();

protected:
    void beforeFirstFrame() override;

    ENGINE_FIELDS(sceneName, SceneIndex, DelayCallObjet)
};

} // namespace varnelar
