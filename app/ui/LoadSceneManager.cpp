/*
 * Switches scenes behind two overlays. LoadMyScene resets the overlays and starts LoadNewScene, a
 * routine that waits, shows the loading screen, loads the scene while filling the progress image,
 * then hides both overlays. The two trigger components reach the manager through its static
 * reference, so it must have been created before they fire.
 */
#include "app/ui/LoadSceneManager.h"

#include "app/sync/NotifyScript.h"
#include "engine/core/Log.h"
#include "engine/core/Operations.h"
#include "engine/core/Runtime.h"

namespace varnelar {

namespace {
void setActive(const engine::Ref<engine::SceneObject>& object, bool active) {
    if (object) object->setActive(active);
}
} // namespace

void LoadSceneManager::onCreate() {
    engine::scenes().keepAcrossScenes(sceneObject());
    loadSceneManager = this;
}

void LoadSceneManager::LoadMyScene(const std::string& sceneName) {
    setActive(ScreenLoader, false);
    if (NotifyScript::notify) setActive(NotifyScript::notify->PopNotif, false);
    if (popImage) popImage->setFillAmount(0);
    if (_DummImage) _DummImage->setFillAmount(0);
    setActive(ObjectLoader, true);
    startRoutine(LoadNewScene(sceneName));
}

// The name is taken by value: the routine lives on across its waits, when the caller's string may
// be gone.
engine::Routine LoadSceneManager::LoadNewScene(std::string sceneName) {
    co_await engine::wait::seconds(delayCallObjet);
    setActive(ScreenLoader, true);
    if (!engine::scenes().hasScene(sceneName)) {
        // The loading screen stays up: the build has no such scene.
        engine::Log::warning("LoadSceneManager: scene '" + sceneName + "' is not in the build");
        co_return;
    }
    auto operation = engine::scenes().loadAsync(sceneName);
    // Progress is read once per frame; without the wait the loop would never give the frame back
    // and the load could not be seen to advance.
    while (!operation->isDone()) {
        if (popImage) popImage->setFillAmount(operation->progress());
        co_await engine::wait::nextFrame();
    }
    setActive(ObjectLoader, false);
    setActive(ScreenLoader, false);
}

void LoadScene::onTapped(const engine::PointerEvent&) {
    engine::Log::debug("OnPointerClick called.");
    if (LoadSceneManager::loadSceneManager)
        LoadSceneManager::loadSceneManager->LoadMyScene(sceneName);
}

void OnLoadScene::LoadMyScene() {
    auto& manager = LoadSceneManager::loadSceneManager;
    if (!manager) {
        engine::Log::warning("OnLoadScene: no LoadSceneManager exists yet");
        return;
    }
    // The delay goes in before the load starts because the routine reads it from the manager. It
    // stays there, so a later LoadScene tap waits as long too.
    manager->delayCallObjet = DelayCallObjet;
    manager->LoadMyScene(sceneName);
}

void OnLoadScene::beforeFirstFrame() {
    if (SceneIndex == 0) LoadMyScene();
}

namespace {
const auto operations = engine::operationsOf<LoadSceneManager>("LoadSceneManager")
                            .add("LoadMyScene", &LoadSceneManager::LoadMyScene);
const auto onLoadOperations =
    engine::operationsOf<OnLoadScene>("OnLoadScene").add("LoadMyScene", &OnLoadScene::LoadMyScene);
} // namespace

} // namespace varnelar
