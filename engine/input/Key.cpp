/*
 * Maps keys to their names and back through one table indexed by the numeric value of Key. The
 * table is built on first use and shared by both lookups: keyName() indexes it directly, while
 * keyFromName() searches it. The views point at string literals, so returned names stay valid for
 * the whole run.
 */
#include "engine/input/Key.h"

#include <array>
#include <string>

namespace engine {
namespace {

using Names = std::array<std::string_view, static_cast<std::size_t>(Key::Count)>;

const Names& names() {
    // A function-local static is initialised once, even when several threads call first, and is
    // only read afterwards.
    static const Names table = [] {
        Names n{};
        auto set = [&n](Key k, std::string_view name) { n[static_cast<std::size_t>(k)] = name; };
        set(Key::None, "none");
        set(Key::Backspace, "backspace");
        set(Key::Tab, "tab");
        set(Key::Return, "return");
        set(Key::Escape, "escape");
        set(Key::Space, "space");
        set(Key::Delete, "delete");
        static const char* digits[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
        // Counts upward from Alpha0, so the ten digit keys must stay consecutive and ascending in
        // Key. The letter and function key loops below rely on the same for A and F1.
        for (int i = 0; i < 10; ++i)
            set(static_cast<Key>(static_cast<int>(Key::Alpha0) + i), digits[i]);
        static const char* letters[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i",
                                        "j", "k", "l", "m", "n", "o", "p", "q", "r",
                                        "s", "t", "u", "v", "w", "x", "y", "z"};
        for (int i = 0; i < 26; ++i)
            set(static_cast<Key>(static_cast<int>(Key::A) + i), letters[i]);
        set(Key::UpArrow, "up");
        set(Key::DownArrow, "down");
        set(Key::LeftArrow, "left");
        set(Key::RightArrow, "right");
        set(Key::Home, "home");
        set(Key::End, "end");
        set(Key::PageUp, "page up");
        set(Key::PageDown, "page down");
        set(Key::Insert, "insert");
        static const char* fkeys[] = {"f1", "f2", "f3", "f4",  "f5",  "f6",
                                      "f7", "f8", "f9", "f10", "f11", "f12"};
        for (int i = 0; i < 12; ++i)
            set(static_cast<Key>(static_cast<int>(Key::F1) + i), fkeys[i]);
        set(Key::LeftShift, "left shift");
        set(Key::RightShift, "right shift");
        set(Key::LeftControl, "left ctrl");
        set(Key::RightControl, "right ctrl");
        set(Key::LeftAlt, "left alt");
        set(Key::RightAlt, "right alt");
        set(Key::KeypadEnter, "enter");
        return n;
    }();
    return table;
}

} // namespace

// Compares exactly, case included, so "A" does not find the key named "a". The scan is linear and
// starts at 1, because None is the fallback result anyway.
Key keyFromName(std::string_view name) {
    const Names& n = names();
    for (std::size_t i = 1; i < n.size(); ++i)
        if (n[i] == name) return static_cast<Key>(i);
    return Key::None;
}

// Count and values outside the enum give "none" instead of reading past the table. A negative
// value becomes a huge index and ends there too.
std::string_view keyName(Key key) {
    auto i = static_cast<std::size_t>(key);
    return i < names().size() ? names()[i] : std::string_view("none");
}

} // namespace engine
