/*
 * Tells a tap from a hold by counting frame time down while the button is pressed. The finished
 * count sets isHold and starts a video; the release cancels the count, stops a running video and
 * takes a photo if isHold is still false.
 */
#include "app/capture/RecordButton.h"

#include "engine/core/Log.h"
#include "engine/core/Time.h"

namespace varnelar {

void RecordButton::onPressed(const engine::PointerEvent&) {
    isHold = false;
    if (counterRoutine) stopRoutine(counterRoutine);
    counterRoutine = startRoutine(CounterRoutine());
}

engine::Routine RecordButton::CounterRoutine() {
    holdTimeTreshold = 1;
    // With frames of 0.25 s the values run 0.75, 0.5, 0.25, 0, and isHold is set one frame later.
    holdTimeTreshold -= engine::Time::frameTime();
    co_await engine::wait::nextFrame();
    while (holdTimeTreshold > 0) {
        holdTimeTreshold -= engine::Time::frameTime();
        co_await engine::wait::nextFrame();
    }
    isHold = true;
    if (recordUI && !recordUI->recording()) recordUI->StartRecording();
}

void RecordButton::onReleased(const engine::PointerEvent&) {
    if (counterRoutine) stopRoutine(counterRoutine);
    counterRoutine = {};
    if (recordUI && recordUI->recording()) {
        engine::Log::debug("record");
        recordUI->StopRecording();
    }
    if (!isHold) {
        engine::Log::debug("capture");
        shoted();
    }
}

void RecordButton::shoted() {
    if (recordUI) recordUI->Capture();
}

} // namespace varnelar
