#pragma once
// A found/lost handler that scenes can carry: the found and lost steps without the renderer
// switching, and a way to start content loading for a named marker under itself. Nothing raises
// its tracking operations by itself; a scene binds them.
#include "app/ar/TrackingStatusEvents.h"
#include "engine/core/SceneObject.h"

#include <string>

namespace varnelar {

class DefaultTrackableEventHandleCustom
    : public engine::BehaviourComponent<DefaultTrackableEventHandleCustom, TrackingStatusEvents> {
public:
    engine::Ref<engine::SceneObject> MyObject;

    // The newest CheckAvailableAssets loads `name`'s content under this object.
    void OnLoadBundle(const std::string& name);

    virtual void OnTrackingFound();
    virtual void OnTrackingLost();

    ENGINE_FIELDS(MyObject)
};

} // namespace varnelar
