/*
 * Turns the raw event stream of the sources into one consistent state per frame. poll() first
 * clears the one-frame flags, then applies the events left over from the previous frame, then the
 * newly read ones, in order. apply() updates touches, buttons and keys, and refuses an event that
 * would change the same finger, button or key twice in a frame; poll() then holds that event and
 * its successors back. The constructor registers the instance through which Input reads.
 */
#include "engine/input/InputSystem.h"

#include "engine/core/Runtime.h"

#include <algorithm>
#include <cassert>

namespace engine {
namespace {
InputSystem* g_current = nullptr;
} // namespace

InputSystem::InputSystem() {
    assert(!g_current && "InputSystem: only one may exist at a time; destroy the old one first");
    g_current = this;
}

InputSystem::~InputSystem() {
    detach();
    g_current = nullptr;
}

InputSystem* InputSystem::current() {
    return g_current;
}

// The hook captures this, so it must be gone before the system dies; the destructor sees to that
// through detach(). Attaching again first leaves the earlier runtime.
void InputSystem::attach(Runtime& runtime) {
    detach();
    _runtime = &runtime;
    _hook = runtime.addHook(Stage::Poll, [this] { poll(); });
}

void InputSystem::detach() {
    // The stored pointer is compared before it is used, so a runtime that is no longer current is
    // not called.
    if (_runtime && Runtime::tryCurrent() == _runtime) _runtime->removeHook(_hook);
    _runtime = nullptr;
    _hook = 0;
}

Touch* InputSystem::find(int finger) {
    for (Touch& t : _touches)
        if (t.finger == finger) return &t;
    return nullptr;
}

void InputSystem::beginFrame() {
    // Touches that ended were visible for one whole frame and go now. Held buttons, held keys and
    // the mouse position are left alone, since they last across frames.
    std::erase_if(_touches, [](const Touch& t) {
        return t.phase == TouchState::Ended || t.phase == TouchState::Canceled;
    });
    for (Touch& t : _touches) {
        t.phase = TouchState::Stationary;
        t.deltaPosition = vec2(0);
    }
    _changedFingers.clear();
    _buttonDown = {};
    _buttonUp = {};
    _buttonChanged = {};
    _keyDown.reset();
    _keyUp.reset();
    _keyChanged.reset();
    _scroll = vec2(0);
}

bool InputSystem::apply(const InputEvent& e) {
    using Type = InputEvent::Type;
    const bool changed = std::find(_changedFingers.begin(), _changedFingers.end(), e.finger) !=
                         _changedFingers.end();
    Touch* touch = find(e.finger);
    switch (e.type) {
    case Type::PointerDown:
        if (changed) return false;
        // The finger is already down, so the press counts as a move: it keeps its place in the
        // list, its pressPosition and its held state.
        if (touch) return apply({Type::PointerMove, e.finger, e.position}); // a missed up
        _touches.push_back({e.finger, e.position, vec2(0), e.position, TouchState::Began});
        _changedFingers.push_back(e.finger);
        if (e.finger == 0) {
            _buttonDown[0] = _buttonHeld[0] = true;
            _mousePosition = e.position;
        }
        return true;
    case Type::PointerMove:
        if (!touch) return true;
        // A move after the finger's end waits, and is dropped next frame because beginFrame() has
        // removed the touch by then.
        if (touch->phase == TouchState::Ended || touch->phase == TouchState::Canceled) return false;
        // Deltas add up over the moves of one frame: x going 100, 110, 125 gives 10 + 15 = 25.
        // This must precede the position update.
        touch->deltaPosition += e.position - touch->position;
        touch->position = e.position;
        // A finger that goes down and moves in the same frame stays Began, otherwise the press
        // would never be seen.
        if (touch->phase != TouchState::Began) touch->phase = TouchState::Moved;
        if (e.finger == 0) _mousePosition = e.position;
        return true;
    case Type::PointerUp:
    case Type::PointerCancel:
        if (!touch) return true;
        // With a down and an up in one poll, the down makes the touch Began and the up stops here.
        // Next frame the up is applied and the touch reads Ended.
        if (changed) return false;
        touch->deltaPosition += e.position - touch->position;
        touch->position = e.position;
        touch->phase = e.type == Type::PointerUp ? TouchState::Ended : TouchState::Canceled;
        _changedFingers.push_back(e.finger);
        if (e.finger == 0) {
            _buttonUp[0] = true;
            _buttonHeld[0] = false;
            _mousePosition = e.position;
        }
        return true;
    case Type::Hover:
        _mousePosition = e.position;
        return true;
    case Type::MouseButtonDown:
    case Type::MouseButtonUp: {
        if (e.button <= 0 || e.button >= Buttons) return true; // button 0 is finger 0
        auto b = static_cast<std::size_t>(e.button);
        if (_buttonChanged[b]) return false;
        const bool down = e.type == Type::MouseButtonDown;
        // A repeated down or up changes nothing and does not use up the key's or button's one
        // change for this frame.
        if (_buttonHeld[b] == down) return true;
        _buttonChanged[b] = true;
        _buttonHeld[b] = down;
        (down ? _buttonDown : _buttonUp)[b] = true;
        return true;
    }
    case Type::KeyDown:
    case Type::KeyUp: {
        // None and Count are swallowed, so the bit of None stays clear and Count cannot index past
        // the bitset.
        if (e.key == Key::None || e.key == Key::Count) return true;
        const std::size_t k = index(e.key);
        if (_keyChanged[k]) return false;
        const bool down = e.type == Type::KeyDown;
        if (_keyHeld[k] == down) return true;
        _keyChanged[k] = true;
        _keyHeld[k] = down;
        (down ? _keyDown : _keyUp)[k] = true;
        return true;
    }
    case Type::Scroll:
        _scroll += e.scroll;
        return true;
    }
    return true;
}

void InputSystem::poll() {
    beginFrame();
    // Carried events go to the front and the sources append behind them, which preserves the order
    // across frames.
    _events.swap(_carried);
    _carried.clear();
    for (auto& source : _sources)
        source->poll(_events);
    // Stops at the first refused event, even if later ones concern other keys or fingers. A key's
    // down, up, down in one poll therefore spreads over three frames.
    for (std::size_t i = 0; i < _events.size(); ++i)
        if (!apply(_events[i])) {
            // This one and all later ones keep their order for the next frame.
            _carried.assign(_events.begin() + static_cast<long>(i), _events.end());
            break;
        }
    _events.clear();
}

} // namespace engine
