#pragma once
// Put on every target object: places the asset loader of its marker under the target, and shows
// the busy indicator while the content pool is not ready yet.
#include "engine/core/Component.h"
#include "engine/core/Fields.h"
#include "engine/core/SceneObject.h"

#include <string>

namespace varnelar {

class CheckAvailableAssets : public engine::BehaviourComponent<CheckAvailableAssets> {
public:
    static inline engine::Ref<CheckAvailableAssets> checkAvailableAssets; // the newest one

    const std::string& TmpNameFile() const { return _TmpNameFile; }
    void setTmpNameFile(std::string name) { _TmpNameFile = std::move(name); }
    engine::SceneObject* isTracker() const { return _isTracker.get(); }
    void setIsTracker(engine::SceneObject* target) { _isTracker = target; }
    engine::SceneObject* loader() const { return assetLoader.get(); }

    void downloadAssets();

    engine::Ref<engine::SceneObject> assetLoader;

protected:
    void onCreate() override { checkAvailableAssets = this; }

private:
    std::string _TmpNameFile;
    engine::Ref<engine::SceneObject> _isTracker;

    ENGINE_FIELDS(_TmpNameFile, _isTracker, assetLoader)
};

} // namespace varnelar
