#pragma once
// Animates the busy indicator's ring: a radial fill that grows, then shrinks from the other end.
#include "engine/core/Component.h"
#include "engine/core/Fields.h"
#include "engine/ui/Image.h"

namespace varnelar {

class BusySpinner : public engine::BehaviourComponent<BusySpinner> {
public:
    float turnsPerSecond = 0.8f;

protected:
    void onFrame() override;

private:
    float _phase = 0;

    ENGINE_FIELDS(turnsPerSecond, _phase)
};

} // namespace varnelar
