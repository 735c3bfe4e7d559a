#pragma once
// Turning the device for people without a phone, in the desktop window: the arrow keys turn
// (90° a second), and dragging with the right mouse button looks around (0.25° a pixel). Pitch
// stays within ±85°.
#include "engine/sensors/DeviceRotation.h"

namespace engine {

class LookControls final : public RotationSource {
public:
    static constexpr float KeyDegreesPerSecond = 90;
    static constexpr float MouseDegreesPerPixel = 0.25f;

    quat rotation() override;
    float yaw() const { return _yaw; }
    float pitch() const { return _pitch; }

private:
    float _yaw = 0, _pitch = 0;
    vec2 _lastMouse{0};
    bool _looking = false;
    int _frame = -1; // input is read once per frame
};

} // namespace engine
