#pragma once
// Beside a scrollbar: passes the end of its drag to the capture-mode slider that owns it (drag
// events go to the components of the dragged object only).
#include "engine/core/Component.h"
#include "engine/ui/PointerEvent.h"

namespace varnelar {

class SliderHandlerCapture;

class SliderDragEnd : public engine::BehaviourComponent<SliderDragEnd>,
                      public engine::DragListener {
public:
    engine::Ref<SliderHandlerCapture> slider;

    void onDragEnd(const engine::PointerEvent& event) override;
    bool usesDragThreshold() const override { return false; } // as the scrollbar beside it
};

} // namespace varnelar
