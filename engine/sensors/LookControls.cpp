/*
 * Turns arrow keys and right-button mouse drags into a yaw and pitch, which rotation() accumulates
 * and returns as a quaternion.
 */
#include "engine/sensors/LookControls.h"

#include "engine/core/Runtime.h"
#include "engine/core/Time.h"
#include "engine/input/Input.h"

#include <algorithm>

namespace engine {

quat LookControls::rotation() {
    // Further calls in the same frame skip the input and return the same angles, so movement is
    // not added twice.
    if (Runtime::tryCurrent() && _frame != Time::frameNumber()) {
        _frame = Time::frameNumber();
        // Scaled by frame time: a frame of 1/60 s turns 1.5°.
        const float step = KeyDegreesPerSecond * Time::frameTime();
        if (Input::keyHeld(Key::LeftArrow)) _yaw -= step;
        if (Input::keyHeld(Key::RightArrow)) _yaw += step;
        if (Input::keyHeld(Key::UpArrow)) _pitch -= step;
        if (Input::keyHeld(Key::DownArrow)) _pitch += step;
        const vec2 mouse = Input::mousePosition();
        if (Input::buttonHeld(1)) {
            // The first frame of a drag only records the mouse position, so the view does not
            // jump. After that, 40 pixels to the right add 10° of yaw.
            if (_looking) {
                // Screen y grows upwards; looking up is a negative pitch.
                _yaw += (mouse.x - _lastMouse.x) * MouseDegreesPerPixel;
                _pitch -= (mouse.y - _lastMouse.y) * MouseDegreesPerPixel;
            }
            _looking = true;
        } else {
            _looking = false;
        }
        _lastMouse = mouse;
        _pitch = std::clamp(_pitch, -85.0f, 85.0f);
    }
    return math::euler(_pitch, _yaw, 0);
}

} // namespace engine
