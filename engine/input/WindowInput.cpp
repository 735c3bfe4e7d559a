/*
 * Drains the SDL event queue and translates it into InputEvents for the InputSystem. Mouse and
 * touch positions are converted to drawable pixels with the origin at the lower left, and SDL key
 * codes become Key values. The left mouse button is finger 0 while touch fingers get ids from 1
 * up, so the two never collide. Between polls it remembers whether the left button is down and
 * which id each SDL finger has.
 */
#include "engine/input/WindowInput.h"

#include "engine/core/Runtime.h"

#include <SDL.h>

#include <algorithm>

namespace engine {
namespace {

using Type = InputEvent::Type;

// Window points (top-left origin) to drawable pixels from the lower-left corner.
vec2 toScreen(Uint32 windowId, float x, float y) {
    // Falls back to the window under the mouse when the id is unknown; with no window at all the
    // coordinates pass through unconverted.
    SDL_Window* window = SDL_GetWindowFromID(windowId);
    if (!window) window = SDL_GetMouseFocus();
    if (!window) return {x, y};
    int w = 0, h = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(window, &w, &h);
    SDL_GL_GetDrawableSize(window, &pw, &ph);
    // On high-density displays the drawable has more pixels than the window has points. A zero
    // size gives scale 1 and avoids a division by zero.
    float sx = w > 0 ? static_cast<float>(pw) / w : 1, sy = h > 0 ? static_cast<float>(ph) / h : 1;
    // Example: a 400x300 window with an 800x600 drawable maps (100, 50) to (200, 600 - 100) =
    // (200, 500).
    return {x * sx, static_cast<float>(ph) - y * sy};
}

// Normalised touch coordinates (0..1, top-left origin) to pixels.
vec2 touchToScreen(float x, float y) {
    // Uses the window with mouse focus, then the one with keyboard focus; without either the
    // result is (0, 0). In an 800x600 drawable, (0.25, 0.25) becomes (200, 450).
    SDL_Window* window = SDL_GetMouseFocus();
    if (!window) window = SDL_GetKeyboardFocus();
    int pw = 0, ph = 0;
    if (window) SDL_GL_GetDrawableSize(window, &pw, &ph);
    return {x * static_cast<float>(pw), (1 - y) * static_cast<float>(ph)};
}

// Works on key codes, which follow the keyboard layout, not on physical positions. Keys without a
// counterpart give None, which poll() drops.
Key toKey(SDL_Keycode k) {
    // The three ranges are mapped by offset, which needs the letters, digits and function keys to
    // be consecutive in Key as they are in SDL.
    if (k >= SDLK_a && k <= SDLK_z)
        return static_cast<Key>(static_cast<int>(Key::A) + (k - SDLK_a));
    if (k >= SDLK_0 && k <= SDLK_9)
        return static_cast<Key>(static_cast<int>(Key::Alpha0) + (k - SDLK_0));
    if (k >= SDLK_F1 && k <= SDLK_F12)
        return static_cast<Key>(static_cast<int>(Key::F1) + (k - SDLK_F1));
    switch (k) {
    case SDLK_BACKSPACE:
        return Key::Backspace;
    case SDLK_TAB:
        return Key::Tab;
    case SDLK_RETURN:
        return Key::Return;
    case SDLK_ESCAPE:
        return Key::Escape;
    case SDLK_SPACE:
        return Key::Space;
    case SDLK_DELETE:
        return Key::Delete;
    case SDLK_UP:
        return Key::UpArrow;
    case SDLK_DOWN:
        return Key::DownArrow;
    case SDLK_LEFT:
        return Key::LeftArrow;
    case SDLK_RIGHT:
        return Key::RightArrow;
    case SDLK_HOME:
        return Key::Home;
    case SDLK_END:
        return Key::End;
    case SDLK_PAGEUP:
        return Key::PageUp;
    case SDLK_PAGEDOWN:
        return Key::PageDown;
    case SDLK_INSERT:
        return Key::Insert;
    case SDLK_LSHIFT:
        return Key::LeftShift;
    case SDLK_RSHIFT:
        return Key::RightShift;
    case SDLK_LCTRL:
        return Key::LeftControl;
    case SDLK_RCTRL:
        return Key::RightControl;
    case SDLK_LALT:
        return Key::LeftAlt;
    case SDLK_RALT:
        return Key::RightAlt;
    case SDLK_KP_ENTER:
        return Key::KeypadEnter;
    default:
        return Key::None;
    }
}

} // namespace

// SDL counts subsystem initialisations, so the matching quit in the destructor leaves events
// running for other users that initialised them.
WindowInput::WindowInput() {
    SDL_InitSubSystem(SDL_INIT_EVENTS);
}

WindowInput::~WindowInput() {
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

// Empties the queue, so any other code polling SDL afterwards will not see these events. Types not
// handled here are discarded.
void WindowInput::poll(std::vector<InputEvent>& out) {
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
        switch (ev.type) {
        case SDL_QUIT:
            // The flag is set even when no runtime exists to be told to quit.
            _closeRequested = true;
            if (auto* rt = Runtime::tryCurrent()) rt->quit();
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            // SDL also reports touches as mouse events under this id. Passing them on would count
            // one tap twice, as finger 0 and as a touch finger.
            if (ev.button.which == SDL_TOUCH_MOUSEID) break; // the finger events carry it
            const bool down = ev.type == SDL_MOUSEBUTTONDOWN;
            vec2 p = toScreen(ev.button.windowID, static_cast<float>(ev.button.x),
                              static_cast<float>(ev.button.y));
            if (ev.button.button == SDL_BUTTON_LEFT) {
                _leftDown = down;
                out.push_back({down ? Type::PointerDown : Type::PointerUp, 0, p});
            } else {
                InputEvent e{down ? Type::MouseButtonDown : Type::MouseButtonUp, 0, p};
                // Middle and any extra buttons all read as button 2.
                e.button = ev.button.button == SDL_BUTTON_RIGHT ? 1 : 2;
                out.push_back(e);
            }
            break;
        }
        case SDL_MOUSEMOTION: {
            if (ev.motion.which == SDL_TOUCH_MOUSEID) break;
            vec2 p = toScreen(ev.motion.windowID, static_cast<float>(ev.motion.x),
                              static_cast<float>(ev.motion.y));
            // Motion with the left button held drags finger 0; otherwise it only moves the mouse
            // position.
            out.push_back({_leftDown ? Type::PointerMove : Type::Hover, 0, p});
            break;
        }
        case SDL_MOUSEWHEEL: {
            InputEvent e{Type::Scroll};
            e.scroll = {static_cast<float>(ev.wheel.x), static_cast<float>(ev.wheel.y)};
            out.push_back(e);
            break;
        }
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            vec2 p = touchToScreen(ev.tfinger.x, ev.tfinger.y);
            auto it = _fingers.find(static_cast<long long>(ev.tfinger.fingerId));
            if (ev.type == SDL_FINGERDOWN) {
                // The new id is one above the highest in use, and 1 when no finger is down. With
                // fingers 1 and 2 down and 1 lifted, the next gets 3; ids start over once all are
                // up.
                int id = 1;
                for (auto& [sdl, mine] : _fingers)
                    id = std::max(id, mine + 1);
                _fingers[static_cast<long long>(ev.tfinger.fingerId)] = id;
                out.push_back({Type::PointerDown, id, p});
            } else if (it != _fingers.end()) {
                out.push_back(
                    {ev.type == SDL_FINGERUP ? Type::PointerUp : Type::PointerMove, it->second, p});
                // Erased only after the event has been built, because the event reads the id
                // through the iterator. Motion or release of an unknown finger is ignored.
                if (ev.type == SDL_FINGERUP) _fingers.erase(it);
            }
            break;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            // Auto-repeat of a held key is not a new press.
            if (ev.key.repeat) break;
            InputEvent e{ev.type == SDL_KEYDOWN ? Type::KeyDown : Type::KeyUp};
            e.key = toKey(ev.key.keysym.sym);
            if (e.key != Key::None) out.push_back(e);
            break;
        }
        default:
            break;
        }
    }
}

} // namespace engine
