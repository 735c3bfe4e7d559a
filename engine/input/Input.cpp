/*
 * Answers input queries from whichever InputSystem exists at the moment of the call. Each accessor
 * asks InputSystem::current() anew and keeps nothing itself, so the answers stay the same between
 * two polls and change when InputSystem::poll() runs. Without a system the result is zero, empty
 * or false.
 */
#include "engine/input/Input.h"

#include "engine/input/InputSystem.h"

#include <cassert>

namespace engine {

int Input::touchCount() {
    auto* in = InputSystem::current();
    return in ? static_cast<int>(in->touches().size()) : 0;
}

// Returns a copy, so the result outlives the next poll. A bad index trips the assert; where
// asserts are compiled out it yields a default Touch.
Touch Input::touch(int index) {
    auto t = touches();
    assert(index >= 0 && static_cast<std::size_t>(index) < t.size() &&
           "Input::touch(): index out of range; check Input::touchCount() first");
    if (index < 0 || static_cast<std::size_t>(index) >= t.size()) return {};
    return t[static_cast<std::size_t>(index)];
}

// The span views the system's own vector, so use it before the next poll, which erases and adds
// touches.
std::span<const Touch> Input::touches() {
    auto* in = InputSystem::current();
    return in ? in->touches() : std::span<const Touch>();
}

vec2 Input::mousePosition() {
    auto* in = InputSystem::current();
    return in ? in->mousePosition() : vec2(0);
}

bool Input::buttonHeld(int b) {
    auto* in = InputSystem::current();
    return in && in->mouseButton(b);
}

bool Input::buttonPressed(int b) {
    auto* in = InputSystem::current();
    return in && in->mouseButtonDown(b);
}

bool Input::buttonReleased(int b) {
    auto* in = InputSystem::current();
    return in && in->mouseButtonUp(b);
}

vec2 Input::mouseScrollDelta() {
    auto* in = InputSystem::current();
    return in ? in->scrollDelta() : vec2(0);
}

// Key::Count is turned away because the key bitsets hold exactly that many bits, which makes it
// one past the last index.
bool Input::keyHeld(Key k) {
    auto* in = InputSystem::current();
    return in && k != Key::Count && in->key(k);
}

bool Input::keyPressed(Key k) {
    auto* in = InputSystem::current();
    return in && k != Key::Count && in->keyDown(k);
}

bool Input::keyReleased(Key k) {
    auto* in = InputSystem::current();
    return in && k != Key::Count && in->keyUp(k);
}

bool Input::anyKeyHeld() {
    auto* in = InputSystem::current();
    return in && in->anyKeyHeld();
}

bool Input::anyKeyPressed() {
    auto* in = InputSystem::current();
    return in && in->anyKeyPressed();
}

} // namespace engine
