/*
 * Has the linked slider snap to a mode when the drag ends.
 */
#include "app/capture/SliderDragEnd.h"

#include "app/capture/SliderHandlerCapture.h"

namespace varnelar {

void SliderDragEnd::onDragEnd(const engine::PointerEvent&) {
    if (slider) slider->OnEndDrag();
}

} // namespace varnelar
