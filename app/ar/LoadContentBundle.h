#pragma once
// The asset loader of one marker, placed under its target object: on the first AR-scene entry
// of a run it reads the marker's content bundle, keeps a copy in the content pool and puts a
// hidden copy on the target; on later entries it copies from the pool. Then it destroys itself.
#include "engine/core/Component.h"
#include "engine/core/Fields.h"
#include "engine/core/SceneObject.h"

#include <string>

namespace varnelar {

class LoadContentBundle : public engine::BehaviourComponent<LoadContentBundle> {
public:
    std::string name; // the marker name
    engine::Ref<engine::SceneObject> obj;

    // Places `content` on the target object (this loader's parent), hidden, and counts it.
    void AssetClone(engine::SceneObject& content);

protected:
    void beforeFirstFrame() override;

private:
    engine::Routine loadBundle();
    void cloneFromPool();
    // The content could not be had: say why, count the target as done, go.
    void giveUp(const std::string& why);

    ENGINE_FIELDS(name, obj)
};

} // namespace varnelar
