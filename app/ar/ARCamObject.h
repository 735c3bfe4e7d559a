#pragma once
// The AR scene's handle on its AR camera object and on the content of the moment.
#include "engine/core/Component.h"
#include "engine/core/Fields.h"
#include "engine/core/SceneObject.h"

#include <string>

namespace varnelar {

class ARCamObject : public engine::Behaviour<ARCamObject> {
public:
    static inline engine::Ref<ARCamObject> instance;

    std::string ContentName; // the last marker found while no content was loading
    engine::Ref<engine::SceneObject> ContentView;
    engine::Ref<engine::SceneObject> _Camera;

    engine::SceneObject* camera() const { return _Camera.get(); }

    // The camera component off and at once on again; the object's active flag is left alone.
    void RefreshCamera();
    void SetARCamera(bool value);

protected:
    void onCreate() override { instance = this; }

    ENGINE_FIELDS(ContentName, ContentView, _Camera)
};

} // namespace varnelar
