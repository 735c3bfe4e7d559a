#pragma once
// Raw input as sources deliver it; the InputSystem turns it into per-frame state. Positions are
// pixels from the lower-left corner of the screen. Finger 0 is the primary pointer: the mouse's
// left button acts as it.
#include "engine/core/Math.h"
#include "engine/input/Key.h"

#include <vector>

namespace engine {

struct InputEvent {
    enum class Type {
        PointerDown,
        PointerMove,
        PointerUp,
        PointerCancel,
        Hover,           // the mouse moved with no finger down
        MouseButtonDown, // buttons other than the primary (1 right, 2 middle)
        MouseButtonUp,
        KeyDown,
        KeyUp,
        Scroll,
    };
    Type type = Type::PointerMove;
    int finger = 0;
    vec2 position{0};
    int button = 0;
    Key key = Key::None;
    vec2 scroll{0};
};

class InputSource {
public:
    virtual ~InputSource() = default;
    // Appends what happened since the last call.
    virtual void poll(std::vector<InputEvent>& out) = 0;
};

} // namespace engine
