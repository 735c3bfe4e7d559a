/*
 * Runs a phase from 0 to 2 and folds it into a ring fill: 0.5 gives half a ring clockwise, 1.5
 * half a ring the other way.
 */
#include "app/ui/BusySpinner.h"

#include "engine/core/Time.h"

namespace varnelar {

void BusySpinner::onFrame() {
    auto* ring = get<engine::Image>();
    if (!ring) return;
    _phase += engine::Time::frameTime() * turnsPerSecond;
    if (_phase >= 2) _phase -= 2;
    bool growing = _phase < 1;
    ring->setFillClockwise(growing);
    ring->setFillAmount(growing ? _phase : 2 - _phase);
}

} // namespace varnelar
