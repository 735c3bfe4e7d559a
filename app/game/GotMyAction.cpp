/*
 * Passes a tap on as a trigger, if an animator exists.
 */
#include "app/game/GotMyAction.h"

namespace varnelar {

void GotMyAction::onTap() {
    if (animator) animator->fireTrigger("action");
}

} // namespace varnelar
