#pragma once
// Input as the frame sees it, read through static accessors over the running InputSystem
// (without one: no touches, no keys). State changes once per frame, at Stage::Poll.
//
// Touches carry a phase: Began in the frame the finger went down, Moved or Stationary while it
// stays, Ended (or Canceled) in the frame it went up; it is gone the frame after. The primary
// pointer (finger 0, the mouse's left button) also reads as mouse button 0. Positions are
// pixels from the lower-left corner of the screen.
#include "engine/core/Math.h"
#include "engine/input/Key.h"

#include <span>
#include <string_view>

namespace engine {

enum class TouchState { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
    int finger = 0;
    vec2 position{0};
    vec2 deltaPosition{0}; // since the previous frame
    vec2 pressPosition{0}; // where the finger went down
    TouchState phase = TouchState::Began;
};

class Input {
public:
    static int touchCount();
    // index 0..touchCount()-1, in the order the fingers went down.
    static Touch touch(int index);
    static std::span<const Touch> touches();

    static vec2 mousePosition();
    // 0 primary (left), 1 right, 2 middle.
    static bool buttonHeld(int button);
    static bool buttonPressed(int button);
    static bool buttonReleased(int button);
    static vec2 mouseScrollDelta();

    static bool keyHeld(Key key);
    static bool keyPressed(Key key);
    static bool keyReleased(Key key);
    // By name (see Key.h); an unknown name reads as never pressed.
    static bool keyHeld(std::string_view name) { return keyHeld(keyFromName(name)); }
    static bool keyPressed(std::string_view name) { return keyPressed(keyFromName(name)); }
    static bool keyReleased(std::string_view name) { return keyReleased(keyFromName(name)); }
    static bool anyKeyHeld();
    static bool anyKeyPressed();
};

} // namespace engine
