#pragma once
// A desktop window through SDL2 with an OpenGL 3.3 core context. Frames are drawn off-screen and
// copied to the window, so what readPixels sees is the finished frame even after it was shown.
#include "engine/render/detail/Backend.h"

#include <string>

struct SDL_Window;

namespace engine::detail {

class WindowBackend final : public Backend {
public:
    // Throws std::runtime_error with SDL's reason.
    WindowBackend(const std::string& title, int width, int height, bool vsync);
    ~WindowBackend() override;
    WindowBackend(const WindowBackend&) = delete;
    WindowBackend& operator=(const WindowBackend&) = delete;

    bool drawableSize(int& width, int& height) override;
    void resize(int width, int height) override;
    void present(GlRenderer& gl, int width, int height) override;
    void allowSleep(bool allow) override;

private:
    SDL_Window* _window = nullptr;
    void* _context = nullptr;
};

} // namespace engine::detail
