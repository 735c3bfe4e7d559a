#include "app/datasets/AssetsDataMarker.h"

#include "app/ui/LoadSceneManager.h"
#include "engine/core/Operations.h"

namespace varnelar {

void AssetsDataMarker::beforeFirstFrame() {
    if (auto* loader = LoadSceneManager::loadSceneManager.get())
        if (auto* busy = loader->objectLoader()) busy->setActive(true);
}

namespace {
// What buttons, scripted runs and animation events can call.
const auto operations = engine::operationsOf<AssetsDataMarker>("AssetsDataMarker")
                            .add("OnDestroyVistrel", &AssetsDataMarker::OnDestroyVistrel);
} // namespace

} // namespace varnelar
