#include "engine/input/Input.h"

#include "engine/input/InputSystem.h"

#include <cassert>

namespace engine {

int Input::touchCount() {
    auto* in = InputSystem::current();
    return in ? static_cast<int>(in->touches().size()) : 0;
}

Touch Input::getTouch(int index) {
    auto t = touches();
    assert(index >= 0 && static_cast<std::size_t>(index) < t.size() &&
           "Input::getTouch(): index out of range; check Input::touchCount() first");
    if (index < 0 || static_cast<std::size_t>(index) >= t.size()) return {};
    return t[static_cast<std::size_t>(index)];
}

std::span<const Touch> Input::touches() {
    auto* in = InputSystem::current();
    return in ? in->touches() : std::span<const Touch>();
}

vec2 Input::mousePosition() {
    auto* in = InputSystem::current();
    return in ? in->mousePosition() : vec2(0);
}

bool Input::getMouseButton(int b) {
    auto* in = InputSystem::current();
    return in && in->mouseButton(b);
}

bool Input::getMouseButtonDown(int b) {
    auto* in = InputSystem::current();
    return in && in->mouseButtonDown(b);
}

bool Input::getMouseButtonUp(int b) {
    auto* in = InputSystem::current();
    return in && in->mouseButtonUp(b);
}

vec2 Input::mouseScrollDelta() {
    auto* in = InputSystem::current();
    return in ? in->scrollDelta() : vec2(0);
}

bool Input::getKey(KeyCode k) {
    auto* in = InputSystem::current();
    return in && k != KeyCode::Count && in->key(k);
}

bool Input::getKeyDown(KeyCode k) {
    auto* in = InputSystem::current();
    return in && k != KeyCode::Count && in->keyDown(k);
}

bool Input::getKeyUp(KeyCode k) {
    auto* in = InputSystem::current();
    return in && k != KeyCode::Count && in->keyUp(k);
}

bool Input::anyKey() {
    auto* in = InputSystem::current();
    return in && in->anyKey();
}

bool Input::anyKeyDown() {
    auto* in = InputSystem::current();
    return in && in->anyKeyDown();
}

} // namespace engine
