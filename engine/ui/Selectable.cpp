/*
 * Tracks whether a widget is pressed and tints its target graphic to match. Each state change ends
 * in updateTint(), which derives the colour afresh from the two flags.
 */
#include "engine/ui/Selectable.h"

#include "engine/core/SceneObject.h"

namespace engine {

void Selectable::setInteractable(bool interactable) {
    _interactable = interactable;
    // Drops a press in progress, so enabling the widget again does not show it as held.
    if (!interactable) _pressed = false;
    updateTint();
}

bool Selectable::isInteractable() const {
    return _interactable && isActiveAndEnabled();
}

Graphic* Selectable::targetGraphic() const {
    if (Graphic* g = _target.get()) return g;
    return getComponent<Graphic>();
}

void Selectable::setColors(const ColorBlock& colors) {
    _colors = colors;
    updateTint();
}

void Selectable::updateTint() {
    Graphic* g = targetGraphic();
    if (!g) return;
    if (!_interactable)
        g->setTint(_colors.disabled);
    else
        g->setTint(_pressed ? _colors.pressed : _colors.normal);
}

void Selectable::onPointerDown(const PointerEvent&) {
    if (!isInteractable()) return;
    _pressed = true;
    updateTint();
}

// Not gated by isInteractable(), so a press is released even if the widget was switched off
// meanwhile.
void Selectable::onPointerUp(const PointerEvent&) {
    _pressed = false;
    updateTint();
}

void Selectable::onEnable() {
    updateTint();
}

void Selectable::onDisable() {
    _pressed = false;
    updateTint();
}

void Selectable::onCloned(const CloneMap& map) {
    // Passes the target through the clone map, which translates references made within the cloned
    // hierarchy.
    _target = map.map(_target);
}

} // namespace engine
