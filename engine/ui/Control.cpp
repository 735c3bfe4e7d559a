/*
 * Keeps the pressed flag and the target graphic's tint in step with pointer events and enabling;
 * state changes made here end in updateTint().
 */
#include "engine/ui/Control.h"

#include "engine/core/SceneObject.h"

namespace engine {

void Control::setInteractable(bool interactable) {
    _interactable = interactable;
    // Drops a press in progress, so switching back on shows the normal colour.
    if (!interactable) _pressed = false;
    updateTint();
}

bool Control::isInteractable() const {
    return _interactable && isLive();
}

Visual* Control::targetVisual() const {
    if (Visual* g = _targetVisual.get()) return g;
    return get<Visual>();
}

void Control::setColors(const StateColors& colors) {
    _colors = colors;
    updateTint();
}

void Control::updateTint() {
    Visual* g = targetVisual();
    if (!g) return;
    // Disabled wins over pressed. Only the flag counts here, not whether the control is live.
    if (!_interactable)
        g->setTint(_colors.disabled);
    else
        g->setTint(_pressed ? _colors.pressed : _colors.normal);
}

void Control::onPressed(const PointerEvent&) {
    if (!isInteractable()) return;
    _pressed = true;
    updateTint();
}

void Control::onReleased(const PointerEvent&) {
    _pressed = false;
    updateTint();
}

void Control::onEnabled() {
    updateTint();
}

void Control::onDisabled() {
    _pressed = false;
    updateTint();
}

} // namespace engine
