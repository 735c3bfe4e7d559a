#pragma once
// What the scene-placed tracking-event components share: the filter of tracking states that
// count as found, the found and lost subscriber lists, and the status-change hook.
#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/Fields.h"

namespace varnelar {

class TrackingStatusEvents : public engine::Component {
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

    // No tracking state reaches these components by itself: the hook does no work.
    virtual void HandleTrackableStatusChanged(bool /*tracked*/) {}

    ENGINE_FIELDS(StatusFilter, OnTargetFound, OnTargetLost, m_CallbackReceivedOnce)
};

} // namespace varnelar
