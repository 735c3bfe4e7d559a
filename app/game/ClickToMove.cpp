/*
 * Forwards a tap to the viewer's camera; without a camera or target nothing happens.
 */
#include "app/game/ClickToMove.h"

#include "app/viewer/SetCameraVR.h"

namespace varnelar {

void ClickToMove::onTap() {
    if (CameraMovement::instance && MoveTo) CameraMovement::instance->GotoPosView(*MoveTo);
}

} // namespace varnelar
