#pragma once
// A found/lost handler that scenes can carry: the found and lost steps without the renderer
// switching, and a way to start content loading for a named marker under itself. Nothing raises
// its tracking operations by itself; a scene binds them.
#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/Fields.h"
#include "engine/core/SceneObject.h"

#include <string>

namespace varnelar {

class DefaultTrackableEventHandleCustom
    : public engine::Behaviour<DefaultTrackableEventHandleCustom> {
public:
    enum class TrackingStatusFilter {
        Tracked = 0,
        Tracked_ExtendedTracked = 1,
        Tracked_ExtendedTracked_Limited = 2,
    };

    TrackingStatusFilter StatusFilter = TrackingStatusFilter::Tracked_ExtendedTracked_Limited;
    engine::Event<> OnTargetFound;
    engine::Event<> OnTargetLost;
    bool m_CallbackReceivedOnce = false;
    engine::Ref<engine::SceneObject> MyObject;

    // The newest CheckAvailableAssets loads `name`'s content under this object.
    void OnLoadBundle(const std::string& name);

    virtual void HandleTrackableStatusChanged(bool /*tracked*/) {}
    virtual void OnTrackingFound();
    virtual void OnTrackingLost();

    ENGINE_FIELDS(StatusFilter, OnTargetFound, OnTargetLost, m_CallbackReceivedOnce, MyObject)
};

} // namespace varnelar
