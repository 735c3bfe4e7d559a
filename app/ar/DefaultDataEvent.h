#pragma once
// Tracking-event settings that a scene can hold; it does no work of its own.
#include "app/ar/TrackingStatusEvents.h"

namespace varnelar {

class DefaultDataEvent : public engine::BehaviourComponent<DefaultDataEvent, TrackingStatusEvents> {
};

} // namespace varnelar
