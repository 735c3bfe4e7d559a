#pragma once
// Keyboard keys, by code or by their lower-case name ("return", "escape", "space", "a", "0",
// "up", "left shift", "f1", ...).
#include <string_view>

namespace engine {

enum class KeyCode {
    None,
    Backspace, Tab, Return, Escape, Space, Delete,
    Alpha0, Alpha1, Alpha2, Alpha3, Alpha4, Alpha5, Alpha6, Alpha7, Alpha8, Alpha9,
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    UpArrow, DownArrow, LeftArrow, RightArrow, Home, End, PageUp, PageDown, Insert,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    LeftShift, RightShift, LeftControl, RightControl, LeftAlt, RightAlt,
    KeypadEnter,
    Count
};

// KeyCode::None for an unknown name.
KeyCode keyFromName(std::string_view name);
std::string_view keyName(KeyCode key);

} // namespace engine
