/*
 * Collects loaded contents under one object that outlives scene changes and opens the AR screen
 * once the last of them is settled. The expected total has to be set before targets settle, since
 * settleOne compares the running count with it. When both match, ActiveAllUI resets the counters,
 * updates whichever UI objects exist and signals contentReady.
 */
#include "app/ar/PublicManager.h"

#include "app/ar/ARCamObject.h"
#include "app/ar/LoadContentBundle.h"
#include "app/ar/MarqenImageTrackableEventHandler.h"
#include "app/ui/LoadSceneManager.h"
#include "app/ui/SetUIManager.h"
#include "app/ui/UIManager.h"
#include "engine/bundles/Bundle.h"
#include "engine/core/Operations.h"
#include "engine/core/Runtime.h"

namespace varnelar {

// A copy is a second manager: it starts with its own empty pool and default template.
PublicManager::PublicManager(const PublicManager& other)
    : BehaviourComponent<PublicManager>(other), ContentBundleLoader(other.ContentBundleLoader),
      _IsAssetReady(other._IsAssetReady), _TotalAssets(other._TotalAssets),
      _CountAssets(other._CountAssets) {}

PublicManager::~PublicManager() = default;

void PublicManager::onCreate() {
    publicManager = this;
    engine::scenes().keepAcrossScenes(sceneObject());
    // ContentBundleLoader only refers to the template; _loaderTemplate owns it, so the default
    // lives as long as this manager.
    if (!ContentBundleLoader) {
        _loaderTemplate = std::make_unique<engine::SceneObject>("ContentBundleLoader");
        _loaderTemplate->add<LoadContentBundle>();
        ContentBundleLoader = _loaderTemplate.get();
    }
}

// The copy hangs under this manager's transform, so it is kept across scenes with it. Names are
// not checked: a second call with the same name adds a second entry.
void PublicManager::GetAsset(const std::string& name, const engine::SceneObject& object) {
    auto& copy = engine::copyObject(object, &transform(), true);
    copy.transform().setLocalPosition({0, 0, 0});
    copy.transform().setLocalEuler({0, 0, 0});
    copy.setName(name);
    copy.setActive(false);
    _PooledAsset.push_back(&copy);
}

void PublicManager::settleOne() {
    ++_CountAssets;
    // With a total of 3, two calls only count and the third opens the screen.
    if (_CountAssets == _TotalAssets) ActiveAllUI();
}

void PublicManager::keepBundle(std::shared_ptr<engine::Bundle> bundle) {
    _bundles.push_back(std::move(bundle));
}

void PublicManager::ActiveAllUI() {
    _TotalAssets = 0;
    _CountAssets = 0;
    _IsAssetReady = true;
    if (auto* loader = LoadSceneManager::loadSceneManager.get())
        if (auto* busy = loader->objectLoader()) busy->setActive(false);
    if (auto* ui = UIManager::instance.get()) {
        if (ui->GamePointer) ui->GamePointer->setActive(!anyPageTracked());
        ui->AssetMarker(true);
        if (ui->BlankScreen) ui->BlankScreen->setActive(false);
    }
    if (auto* ar = ARCamObject::instance.get()) ar->RefreshCamera();
    if (auto* panels = SetUIManager::instance.get()) panels->SetRecord(true);
    // Raised last, so that subscribers already find isAssetReady() true and the counters at zero.
    contentReady.raise();
}

namespace {
// What buttons, scripted runs and animation events can call.
const auto operations = engine::operationsOf<PublicManager>("PublicManager")
                            .add("ActiveAllUI", &PublicManager::ActiveAllUI);
} // namespace

} // namespace varnelar
