#include "app/datasets/AssetsDataMarker.h"

#include "app/ui/LoadSceneManager.h"

namespace varnelar {

void AssetsDataMarker::beforeFirstFrame() {
    if (auto* loader = LoadSceneManager::loadSceneManager.get())
        if (auto* busy = loader->objectLoader()) busy->setActive(true);
}

} // namespace varnelar
