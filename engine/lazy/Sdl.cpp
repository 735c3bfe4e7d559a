// The window system, opened when the first window does: a headless run never loads it.
#include "engine/lazy/LazyLibrary.h"

#include <SDL.h>

using engine::lazy::resolve;

namespace {
// One object for the whole file, so the library is opened once however many forwarders are used.
// It starts with a null handle, which is what windowSystemLoaded reports as not loaded.
engine::lazy::Library sdl{SDL2_SONAME};
} // namespace

namespace engine::lazy {
// Tells whether the library is open, not whether a window exists: any forwarder below turns it
// true, and destroying the window does not turn it back.
bool windowSystemLoaded() {
    return isOpen(sdl);
}
} // namespace engine::lazy

extern "C" {

// a1 to a4 are x, y, width and height, all plain ints, so only their order here keeps position and
// size apart.
SDL_Window* SDL_CreateWindow(const char* a0, int a1, int a2, int a3, int a4, Uint32 a5) {
    static const auto f = resolve<decltype(&SDL_CreateWindow)>(sdl, "SDL_CreateWindow");
    return f(a0, a1, a2, a3, a4, a5);
}
void SDL_DestroyWindow(SDL_Window* a0) {
    static const auto f = resolve<decltype(&SDL_DestroyWindow)>(sdl, "SDL_DestroyWindow");
    f(a0);
}
void SDL_DisableScreenSaver() {
    static const auto f = resolve<decltype(&SDL_DisableScreenSaver)>(sdl, "SDL_DisableScreenSaver");
    f();
}
void SDL_EnableScreenSaver() {
    static const auto f = resolve<decltype(&SDL_EnableScreenSaver)>(sdl, "SDL_EnableScreenSaver");
    f();
}
SDL_GLContext SDL_GL_CreateContext(SDL_Window* a0) {
    static const auto f = resolve<decltype(&SDL_GL_CreateContext)>(sdl, "SDL_GL_CreateContext");
    return f(a0);
}
// SDL_GLContext is a void pointer in SDL 2, so the compiler would also accept a window here.
void SDL_GL_DeleteContext(SDL_GLContext a0) {
    static const auto f = resolve<decltype(&SDL_GL_DeleteContext)>(sdl, "SDL_GL_DeleteContext");
    f(a0);
}
// The size is in pixels, which on high-density displays can differ from what SDL_GetWindowSize
// gives.
void SDL_GL_GetDrawableSize(SDL_Window* a0, int* a1, int* a2) {
    static const auto f = resolve<decltype(&SDL_GL_GetDrawableSize)>(sdl, "SDL_GL_GetDrawableSize");
    f(a0, a1, a2);
}
int SDL_GL_MakeCurrent(SDL_Window* a0, SDL_GLContext a1) {
    static const auto f = resolve<decltype(&SDL_GL_MakeCurrent)>(sdl, "SDL_GL_MakeCurrent");
    return f(a0, a1);
}
int SDL_GL_SetAttribute(SDL_GLattr a0, int a1) {
    static const auto f = resolve<decltype(&SDL_GL_SetAttribute)>(sdl, "SDL_GL_SetAttribute");
    return f(a0, a1);
}
int SDL_GL_SetSwapInterval(int a0) {
    static const auto f = resolve<decltype(&SDL_GL_SetSwapInterval)>(sdl, "SDL_GL_SetSwapInterval");
    return f(a0);
}
void SDL_GL_SwapWindow(SDL_Window* a0) {
    static const auto f = resolve<decltype(&SDL_GL_SwapWindow)>(sdl, "SDL_GL_SwapWindow");
    f(a0);
}
// This too opens SDL if nothing has yet, so a headless run must not ask for an error text out of
// habit. The string belongs to SDL and is not the caller's to free.
const char* SDL_GetError() {
    static const auto f = resolve<decltype(&SDL_GetError)>(sdl, "SDL_GetError");
    return f();
}
SDL_Window* SDL_GetKeyboardFocus() {
    static const auto f = resolve<decltype(&SDL_GetKeyboardFocus)>(sdl, "SDL_GetKeyboardFocus");
    return f();
}
SDL_Window* SDL_GetMouseFocus() {
    static const auto f = resolve<decltype(&SDL_GetMouseFocus)>(sdl, "SDL_GetMouseFocus");
    return f();
}
SDL_Window* SDL_GetWindowFromID(Uint32 a0) {
    static const auto f = resolve<decltype(&SDL_GetWindowFromID)>(sdl, "SDL_GetWindowFromID");
    return f(a0);
}
void SDL_GetWindowSize(SDL_Window* a0, int* a1, int* a2) {
    static const auto f = resolve<decltype(&SDL_GetWindowSize)>(sdl, "SDL_GetWindowSize");
    f(a0, a1, a2);
}
// Loading and initialising are separate steps: the library is already open when this call reaches
// it, and a failure comes back as a negative result rather than an abort.
int SDL_InitSubSystem(Uint32 a0) {
    static const auto f = resolve<decltype(&SDL_InitSubSystem)>(sdl, "SDL_InitSubSystem");
    return f(a0);
}
int SDL_PollEvent(SDL_Event* a0) {
    static const auto f = resolve<decltype(&SDL_PollEvent)>(sdl, "SDL_PollEvent");
    return f(a0);
}
// Shuts the subsystem down but leaves the library open, so the resolved pointers stay valid and a
// later SDL_InitSubSystem can use them again.
void SDL_QuitSubSystem(Uint32 a0) {
    static const auto f = resolve<decltype(&SDL_QuitSubSystem)>(sdl, "SDL_QuitSubSystem");
    f(a0);
}
void SDL_SetWindowSize(SDL_Window* a0, int a1, int a2) {
    static const auto f = resolve<decltype(&SDL_SetWindowSize)>(sdl, "SDL_SetWindowSize");
    f(a0, a1, a2);
}

} // extern "C"
