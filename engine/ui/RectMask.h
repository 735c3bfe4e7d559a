#pragma once
// Clips everything below this object (not its own graphic) to its rectangle, on screen and for
// the pointer: clipped parts are neither drawn nor hit.
#include "engine/core/Component.h"

namespace engine {

class RectMask : public BehaviourComponent<RectMask> {};

} // namespace engine
