/*
 * Turns a value and a size into handle anchors, and pointer positions back into a value. Presses
 * and drags go through moveTo() to setValue(), which moves the handle and then tells listeners.
 * _grabOffset, set at the press, is reused by every following drag move so the handle does not
 * jump under the pointer.
 */
#include "engine/ui/Scrollbar.h"

#include "engine/core/SceneObject.h"
#include "engine/ui/detail/UiTree.h"

#include <algorithm>

namespace engine {

int Scrollbar::axis() const {
    return _direction == ScrollbarDirection::LeftToRight ||
                   _direction == ScrollbarDirection::RightToLeft
               ? 0
               : 1;
}

bool Scrollbar::reversed() const {
    return _direction == ScrollbarDirection::RightToLeft ||
           _direction == ScrollbarDirection::TopToBottom;
}

// An unchanged value returns early, which also ends the loop when a listener writes the same value
// back. The handle is moved before the event, so listeners see a consistent bar.
void Scrollbar::setValue(float value) {
    value = std::clamp(value, 0.0f, 1.0f);
    if (value == _value) return;
    _value = value;
    updateHandle();
    onValueChanged.raise(_value);
}

void Scrollbar::setValueQuietly(float value) {
    _value = std::clamp(value, 0.0f, 1.0f);
    updateHandle();
}

void Scrollbar::setSize(float size) {
    _size = std::clamp(size, 0.0f, 1.0f);
    updateHandle();
}

void Scrollbar::setDirection(ScrollbarDirection d) {
    _direction = d;
    updateHandle();
}

void Scrollbar::setHandleRect(UiRect* handle) {
    _handleRect = handle;
    updateHandle();
}

void Scrollbar::updateHandle() {
    UiRect* h = _handleRect.get();
    if (!h) return;
    const int a = axis();
    float lo = _value * (1 - _size);
    if (reversed()) lo = 1 - _size - lo;
    vec2 min = h->anchorMin(), max = h->anchorMax();
    min[a] = lo;
    max[a] = lo + _size;
    // Across the axis the handle fills the sliding area.
    min[1 - a] = 0;
    max[1 - a] = 1;
    h->setAnchors(min, max);
}

void Scrollbar::moveTo(vec2 screen) {
    UiRect* h = _handleRect.get();
    if (!h || !h->sceneObject().parent()) return;
    auto* area = h->sceneObject().parent()->get<UiRect>();
    vec2 local;
    if (!area || !area->screenPointToLocal(screen, local)) return;
    const int a = axis();
    const Rect r = area->rect();
    const float length = a == 0 ? r.width : r.height;
    const float start = a == 0 ? r.x : r.y;
    const float free = length * (1 - _size);
    // A handle that fills the area has no room to move, and dividing by zero is avoided.
    if (free <= 0) return;
    // Where the handle's lower edge goes, as a share of the free length.
    float t = (local[a] - _grabOffset - start - length * _size * 0.5f) / free;
    if (reversed()) t = 1 - t;
    setValue(t);
}

void Scrollbar::onPressed(const PointerEvent& event) {
    Control::onPressed(event);
    if (!isInteractable()) return;
    _grabOffset = 0;
    UiRect* h = _handleRect.get();
    vec2 local;
    // Grabbing the handle keeps the spot under the finger; a press beside it centres it there.
    if (h && h->screenPointToLocal(event.position, local) && h->rect().contains(local)) {
        const Rect hr = h->rect();
        // Returning without moveTo() leaves the value alone until the pointer actually moves.
        _grabOffset = local[axis()] - (axis() == 0 ? hr.center().x : hr.center().y);
        return;
    }
    moveTo(event.position);
}

void Scrollbar::onDragMove(const PointerEvent& event) {
    if (isInteractable()) moveTo(event.position);
}

} // namespace engine
