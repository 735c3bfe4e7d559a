#pragma once
// Shutter and record key in one button: a press released before 1 second of frame time takes a
// photo; a press held for it starts a video that runs until the finger is lifted.
#include "app/capture/RecordUI.h"
#include "engine/core/Component.h"
#include "engine/core/Fields.h"
#include "engine/core/Routine.h"
#include "engine/ui/PointerEvent.h"

namespace varnelar {

class RecordButton : public engine::BehaviourComponent<RecordButton>,
                     public engine::PressListener,
                     public engine::ReleaseListener {
public:
    engine::Ref<RecordUI> recordUI;
    engine::RoutineHandle counterRoutine;
    bool isHold = false;

    void onPressed(const engine::PointerEvent& event) override;
    void onReleased(const engine::PointerEvent& event) override;
    // Takes a photo through the capture controller.
    void shoted();

    // The hold counter's remaining time.
    float remaining() const { return holdTimeTreshold; }

private:
    engine::Routine CounterRoutine();
    float holdTimeTreshold = 1;

    ENGINE_FIELDS(recordUI, isHold)
};

} // namespace varnelar
