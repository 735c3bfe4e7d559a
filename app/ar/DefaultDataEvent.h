#pragma once
// Tracking-event settings that a scene can hold; it does no work of its own.
#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/Fields.h"

namespace varnelar {

class DefaultDataEvent : public engine::Behaviour<DefaultDataEvent> {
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

    virtual void HandleTrackableStatusChanged(bool /*tracked*/) {}

    ENGINE_FIELDS(StatusFilter, OnTargetFound, OnTargetLost, m_CallbackReceivedOnce)
};

} // namespace varnelar
