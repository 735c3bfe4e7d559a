/*
 * Starts the content load of one marker by copying the pool's loader template under the target
 * object. The marker name and the target must be set before downloadAssets runs; the copied
 * LoadContentBundle then does the loading in its own first frame.
 */
#include "app/ar/CheckAvailableAssets.h"

#include "app/ar/LoadContentBundle.h"
#include "app/ar/PublicManager.h"
#include "app/ui/LoadSceneManager.h"
#include "engine/core/Log.h"
#include "engine/core/Operations.h"
#include "engine/core/Runtime.h"

namespace varnelar {

void CheckAvailableAssets::downloadAssets() {
    auto* pool = PublicManager::publicManager.get();
    auto* busy = LoadSceneManager::loadSceneManager
                     ? LoadSceneManager::loadSceneManager->objectLoader()
                     : nullptr;
    // A missing pool counts as not ready, and an indicator already visible is left as it is.
    if (busy && !busy->isActiveInTree() && !(pool && pool->isAssetReady())) busy->setActive(true);
    engine::SceneObject* loaderTemplate = pool ? pool->contentBundleLoader() : nullptr;
    if (!loaderTemplate || !_isTracker) {
        engine::Log::warning("Content of " + _TmpNameFile +
                             " not loaded: no content pool or no target object in this scene");
        return;
    }
    auto& loader = engine::copyObject(*loaderTemplate);
    assetLoader = &loader;
    loader.setName(_TmpNameFile);
    // The parent matters beyond placement: LoadContentBundle::AssetClone takes the loader's parent
    // as the target that receives the content.
    loader.transform().setParent(&_isTracker->transform(), true);
    loader.transform().setLocalPosition({0, 0, 0});
    loader.transform().setLocalEuler({0, 0, 0});
    loader.transform().setLocalScale({1, 1, 1});
    // Set right after copying, because beforeFirstFrame already looks up the content by this name.
    if (auto* content = loader.get<LoadContentBundle>()) content->name = _TmpNameFile;
}

namespace {
// What buttons, scripted runs and animation events can call.
const auto operations = engine::operationsOf<CheckAvailableAssets>("CheckAvailableAssets")
                            .add("downloadAssets", &CheckAvailableAssets::downloadAssets);
} // namespace

} // namespace varnelar
