#pragma once
// Headless GL through EGL surfaceless (Mesa): a context without any surface; the renderer draws
// into its own framebuffer. Needs no display server.
#include "engine/render/detail/Backend.h"

namespace engine::detail {

class EglBackend final : public Backend {
public:
    // Throws std::runtime_error naming the step that failed.
    EglBackend();
    ~EglBackend() override;
    EglBackend(const EglBackend&) = delete;
    EglBackend& operator=(const EglBackend&) = delete;

private:
    void* _display = nullptr;
    void* _context = nullptr;
};

} // namespace engine::detail
