#include "app/ar/ARCamObject.h"

#include "engine/core/Operations.h"
#include "engine/render/Camera.h"

namespace varnelar {

void ARCamObject::RefreshCamera() {
    if (!_Camera) return;
    if (auto* cam = _Camera->get<engine::Camera>()) {
        cam->setEnabled(false);
        cam->setEnabled(true);
    }
}

void ARCamObject::SetARCamera(bool value) {
    if (_Camera) _Camera->setActive(value);
}

namespace {
// What buttons, scripted runs and animation events can call.
const auto operations = engine::operationsOf<ARCamObject>("ARCamObject")
                            .add("RefreshCamera", &ARCamObject::RefreshCamera)
                            .add("SetARCamera", &ARCamObject::SetARCamera);
} // namespace

} // namespace varnelar
