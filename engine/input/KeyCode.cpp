/*
 * Translates between KeyCode values and their names with a single table that has one slot per
 * enumerator before Count. Going from code to name is an array access, going from name to code is
 * a search over the same array. A new enumerator needs its own entry in names(), or its slot keeps
 * a default view.
 */
#include "engine/input/KeyCode.h"

#include <array>
#include <string>

namespace engine {
namespace {

using Names = std::array<std::string_view, static_cast<std::size_t>(KeyCode::Count)>;

// Builds the table on the first call and returns the same one from then on. The stored views refer
// to literals, so nothing is owned or freed.
const Names& names() {
    static const Names table = [] {
        Names n{};
        auto set = [&n](KeyCode k, std::string_view name) {
            n[static_cast<std::size_t>(k)] = name;
        };
        set(KeyCode::None, "none");
        set(KeyCode::Backspace, "backspace");
        set(KeyCode::Tab, "tab");
        set(KeyCode::Return, "return");
        set(KeyCode::Escape, "escape");
        set(KeyCode::Space, "space");
        set(KeyCode::Delete, "delete");
        static const char* digits[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
        // The code is the base plus the digit: Alpha0 is 7 in the enum, so "3" lands in slot 10.
        // Reordering the digits in KeyCode would silently mislabel them.
        for (int i = 0; i < 10; ++i)
            set(static_cast<KeyCode>(static_cast<int>(KeyCode::Alpha0) + i), digits[i]);
        static const char* letters[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i",
                                        "j", "k", "l", "m", "n", "o", "p", "q", "r",
                                        "s", "t", "u", "v", "w", "x", "y", "z"};
        // Same scheme for letters: A is 17, so "c" goes to slot 19.
        for (int i = 0; i < 26; ++i)
            set(static_cast<KeyCode>(static_cast<int>(KeyCode::A) + i), letters[i]);
        set(KeyCode::UpArrow, "up");
        set(KeyCode::DownArrow, "down");
        set(KeyCode::LeftArrow, "left");
        set(KeyCode::RightArrow, "right");
        set(KeyCode::Home, "home");
        set(KeyCode::End, "end");
        set(KeyCode::PageUp, "page up");
        set(KeyCode::PageDown, "page down");
        set(KeyCode::Insert, "insert");
        static const char* fkeys[] = {"f1", "f2", "f3", "f4",  "f5",  "f6",
                                      "f7", "f8", "f9", "f10", "f11", "f12"};
        // F1 is 52, so "f5" goes to slot 56.
        for (int i = 0; i < 12; ++i)
            set(static_cast<KeyCode>(static_cast<int>(KeyCode::F1) + i), fkeys[i]);
        set(KeyCode::LeftShift, "left shift");
        set(KeyCode::RightShift, "right shift");
        set(KeyCode::LeftControl, "left ctrl");
        set(KeyCode::RightControl, "right ctrl");
        set(KeyCode::LeftAlt, "left alt");
        set(KeyCode::RightAlt, "right alt");
        set(KeyCode::KeypadEnter, "enter");
        return n;
    }();
    return table;
}

} // namespace

// Matches the whole name with its case and inner spaces, as in "page up". The main key answers to
// "return" and the keypad one to "enter".
KeyCode keyFromName(std::string_view name) {
    const Names& n = names();
    for (std::size_t i = 1; i < n.size(); ++i)
        if (n[i] == name) return static_cast<KeyCode>(i);
    return KeyCode::None;
}

// The bounds check covers Count, which is a size and has no slot, as well as values cast from
// outside the enum.
std::string_view keyName(KeyCode key) {
    auto i = static_cast<std::size_t>(key);
    return i < names().size() ? names()[i] : std::string_view("none");
}

} // namespace engine
