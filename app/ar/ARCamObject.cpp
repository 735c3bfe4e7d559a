/*
 * Switches the AR camera object on and off together with the content standing on found targets.
 * Switching off walks the scene's root objects and puts each piece it hides into _hiddenContent
 * with its target; switching on reads that list back, shows the pieces whose target is still
 * tracked and empties it.
 */
#include "app/ar/ARCamObject.h"

#include "app/ar/MarqenImageTrackableEventHandler.h"
#include "engine/core/Operations.h"
#include "engine/core/Scenes.h"
#include "engine/render/Camera.h"

namespace varnelar {

void ARCamObject::RefreshCamera() {
    if (!_Camera) return;
    if (auto* cam = _Camera->get<engine::Camera>()) {
        cam->setEnabled(false);
        cam->setEnabled(true);
    }
}

void ARCamObject::SetARCamera(bool value) {
    if (!_Camera) return;
    if (!value && sceneObject().scene()) {
        // Target objects sit at the scene root.
        for (auto& root : sceneObject().scene()->roots()) {
            auto* handler = root->get<MarqenImageTrackableEventHandler>();
            engine::SceneObject* content = handler ? handler->MyObject.get() : nullptr;
            // Content that is already inactive is not recorded, so a second call with false adds
            // no duplicates.
            if (!content || !content->activeFlag()) continue;
            content->setActive(false);
            _hiddenContent.push_back({content, root->get<engine::tracking::ImageTarget>()});
        }
    }
    _Camera->setActive(value);
    if (!value) return;
    for (auto& hidden : _hiddenContent)
        if (hidden.content && hidden.target && hidden.target->tracked())
            hidden.content->setActive(true);
    // Entries whose target is no longer tracked are dropped too; their content waits for the next
    // find.
    _hiddenContent.clear();
}

namespace {
// What buttons, scripted runs and animation events can call.
const auto operations = engine::operationsOf<ARCamObject>("ARCamObject")
                            .add("RefreshCamera", &ARCamObject::RefreshCamera)
                            .add("SetARCamera", &ARCamObject::SetARCamera);
} // namespace

} // namespace varnelar
