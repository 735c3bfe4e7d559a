#pragma once
// Loads the VR content of the last found marker (its bundle named with "_vr") and places it
// under this object, with a themed loading indicator while it loads.
#include "engine/core/Component.h"
#include "engine/core/Fields.h"
#include "engine/core/SceneObject.h"

#include <string>

namespace varnelar {

class GetSceneLoader : public engine::BehaviourComponent<GetSceneLoader> {
public:
    engine::Ref<engine::SceneObject> IsLoaderBlue;
    engine::Ref<engine::SceneObject> IsLoaderBlack;
    std::string NameScene;

    void downloadAssets();

private:
    void onLoaded(engine::SceneObject& copy);
    void onFailed(const std::string& why);
    void hideLoaders();

    ENGINE_FIELDS(IsLoaderBlue, IsLoaderBlack, NameScene)
};

} // namespace varnelar
