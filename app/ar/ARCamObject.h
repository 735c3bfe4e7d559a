#pragma once
// The AR scene's handle on its AR camera object and on the content of the moment.
#include "engine/core/Component.h"
#include "engine/core/Fields.h"
#include "engine/core/SceneObject.h"
#include "engine/tracking/ImageTarget.h"

#include <string>
#include <vector>

namespace varnelar {

class ARCamObject : public engine::BehaviourComponent<ARCamObject> {
public:
    static inline engine::Ref<ARCamObject> instance;

    std::string ContentName; // the last marker found while no content was loading
    engine::Ref<engine::SceneObject> ContentView;
    engine::Ref<engine::SceneObject> _Camera;

    engine::SceneObject* camera() const { return _Camera.get(); }

    // The camera component off and at once on again; the object's active flag is left alone.
    void RefreshCamera();
    // Content stands on the camera's picture: while the AR camera object is off, the content of
    // found pages is hidden (it would stand frozen in front of the 360° viewer's cameras) and it
    // comes back with the camera for the pages still found.
    void SetARCamera(bool value);

protected:
    void onCreate() override { instance = this; }

private:
    struct HiddenContent {
        engine::Ref<engine::SceneObject> content;
        engine::Ref<engine::tracking::ImageTarget> target;
    };
    std::vector<HiddenContent> _hiddenContent;

    ENGINE_FIELDS(ContentName, ContentView, _Camera)
};

} // namespace varnelar
