#pragma once
// Input as the frame sees it, read through static accessors over the running InputSystem
// (without one: no touches, no keys). State changes once per frame, at Stage::Poll.
//
// Touches carry a phase: Began in the frame the finger went down, Moved or Stationary while it
// stays, Ended (or Canceled) in the frame it went up; it is gone the frame after. The primary
// pointer (finger 0, the mouse's left button) also reads as mouse button 0. Positions are
// pixels from the lower-left corner of the screen.
#include "engine/core/Math.h"
#include "engine/input/KeyCode.h"

#include <span>
#include <string_view>

namespace engine {

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
    int fingerId = 0;
    vec2 position{0};
    vec2 deltaPosition{0}; // since the previous frame
    vec2 pressPosition{0}; // where the finger went down
    TouchPhase phase = TouchPhase::Began;
};

class Input {
public:
    static int touchCount();
    // index 0..touchCount()-1, in the order the fingers went down.
    static Touch getTouch(int index);
    static std::span<const Touch> touches();

    static vec2 mousePosition();
    // 0 primary (left), 1 right, 2 middle.
    static bool getMouseButton(int button);
    static bool getMouseButtonDown(int button);
    static bool getMouseButtonUp(int button);
    static vec2 mouseScrollDelta();

    static bool getKey(KeyCode key);
    static bool getKeyDown(KeyCode key);
    static bool getKeyUp(KeyCode key);
    // By name (see KeyCode.h); an unknown name reads as never pressed.
    static bool getKey(std::string_view name) { return getKey(keyFromName(name)); }
    static bool getKeyDown(std::string_view name) { return getKeyDown(keyFromName(name)); }
    static bool getKeyUp(std::string_view name) { return getKeyUp(keyFromName(name)); }
    static bool anyKey();
    static bool anyKeyDown();
};

} // namespace engine
