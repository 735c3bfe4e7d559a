/*
 * Raises onClick for a tap, provided the button is interactable then.
 */
#include "engine/ui/Button.h"

namespace engine {

void Button::onTapped(const PointerEvent&) {
    if (isInteractable()) onClick.raise();
}

} // namespace engine
