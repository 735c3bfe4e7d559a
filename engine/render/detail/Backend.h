#pragma once
// A place to show frames: a window, or nothing (off-screen). The GL context it makes is current
// on the main thread for its whole life.
#include <string>

namespace engine::detail {

class GlRenderer;

class Backend {
public:
    virtual ~Backend() = default;
    // The shown size in pixels; false when the backend has no size of its own (off-screen).
    virtual bool drawableSize(int& width, int& height) {
        (void)width, (void)height;
        return false;
    }
    virtual void resize(int width, int height) { (void)width, (void)height; }
    // Shows the frame drawn into the renderer's target.
    virtual void present(GlRenderer& gl, int width, int height) {
        (void)gl, (void)width, (void)height;
    }
    virtual void allowSleep(bool allow) { (void)allow; }
};

} // namespace engine::detail
