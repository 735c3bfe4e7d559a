/*
 * Opens an SDL window with a GL context and shows finished frames in it. The constructor tries a
 * desktop core context first and then an ES one, and keeps the first window and context pair that
 * works; the other methods work on that pair until the destructor frees it. A frame reaches the
 * screen through present, which has the renderer copy its image to the window and then swaps.
 */
#include "engine/render/detail/WindowBackend.h"

#include "engine/render/detail/GlRenderer.h"

#include <SDL.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

namespace engine::detail {

WindowBackend::WindowBackend(const std::string& title, int width, int height, bool vsync) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        throw std::runtime_error(std::string("window: SDL_InitSubSystem(VIDEO) failed: ") +
                                 SDL_GetError());
    // OpenGL 3.3 core, else OpenGL ES 3 (as the headless backend; VARNELAR_GL=es: ES alone).
    // The profile is chosen before the window exists, so a second try makes a new window.
    const char* wanted = std::getenv("VARNELAR_GL");
    const bool esOnly = wanted && std::string_view(wanted) == "es";
    std::string why;
    for (const bool es : {false, true}) {
        if (esOnly && !es) continue;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, es ? 0 : 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK,
                            es ? SDL_GL_CONTEXT_PROFILE_ES : SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        _window = SDL_CreateWindow(
            title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
            SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
        if (!_window) {
            // The text is copied before SDL is called again, since a later call may replace it. No
            // destructor runs for a constructor that throws, so the video subsystem is released
            // here.
            why = SDL_GetError();
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            throw std::runtime_error("window: SDL_CreateWindow failed: " + why);
        }
        _context = SDL_GL_CreateContext(_window);
        if (_context) break;
        why = SDL_GetError();
        SDL_DestroyWindow(_window);
        _window = nullptr;
    }
    if (!_context) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        throw std::runtime_error(
            std::string("window: no OpenGL 3.3 core or OpenGL ES 3.0 context: ") + why);
    }
    // The swap interval applies to the current context, so the context is made current first.
    SDL_GL_MakeCurrent(_window, _context);
    SDL_GL_SetSwapInterval(vsync ? 1 : 0);
}

WindowBackend::~WindowBackend() {
    SDL_GL_DeleteContext(_context);
    SDL_DestroyWindow(_window);
    SDL_EnableScreenSaver();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool WindowBackend::drawableSize(int& width, int& height) {
    // This size is in pixels, which on a high-DPI display can exceed the window size that resize
    // sets. False means there is no area to draw into.
    SDL_GL_GetDrawableSize(_window, &width, &height);
    return width > 0 && height > 0;
}

void WindowBackend::resize(int width, int height) {
    SDL_SetWindowSize(_window, width, height);
}

void WindowBackend::present(GlRenderer& gl, int width, int height) {
    // The copy lands in the back buffer, so it has to come before the swap.
    gl.blitToDefault(width, height);
    SDL_GL_SwapWindow(_window);
}

void WindowBackend::allowSleep(bool allow) {
    if (allow)
        SDL_EnableScreenSaver();
    else
        SDL_DisableScreenSaver();
}

} // namespace engine::detail
