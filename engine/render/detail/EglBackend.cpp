/*
 * Brings up an OpenGL 3.3 core context with no surface and makes it current on the constructing
 * thread. The steps build on each other: find the platform extension, open and initialise the
 * display, choose the API, create the context, bind it. A step that fails throws, and the
 * destructor undoes the finished setup in reverse.
 */
#include "engine/render/detail/EglBackend.h"

#include <epoxy/egl.h>

#include <stdexcept>
#include <string>

namespace engine::detail {
namespace {
[[noreturn]] void fail(const char* step) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%04x", static_cast<unsigned>(eglGetError()));
    throw std::runtime_error(std::string("headless GL (EGL surfaceless): ") + step + " failed (" +
                             code + "); is Mesa's EGL (libegl-mesa0) installed?");
}
} // namespace

EglBackend::EglBackend() {
    if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless"))
        throw std::runtime_error("headless GL: EGL_MESA_platform_surfaceless is not available; "
                                 "install Mesa's EGL (libegl-mesa0)");
    EGLDisplay display =
        eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) fail("eglGetPlatformDisplayEXT");
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor)) fail("eglInitialize");
    _display = display;
    // EGL starts out with OpenGL ES as the bound API, so without this call eglCreateContext would
    // make an ES context.
    if (!eglBindAPI(EGL_OPENGL_API)) fail("eglBindAPI(EGL_OPENGL_API)");

    const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    eglChooseConfig(display, configAttributes, &config, 1, &count);
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                        3,
                                        EGL_CONTEXT_MINOR_VERSION,
                                        3,
                                        EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                        EGL_NONE};
    // When no config matches, the context is made without one; it never needs to fit a surface, so
    // a config is not essential.
    EGLContext context = eglCreateContext(display, count > 0 ? config : EGL_NO_CONFIG_KHR,
                                          EGL_NO_CONTEXT, contextAttributes);
    if (context == EGL_NO_CONTEXT) {
        eglTerminate(display);
        fail("eglCreateContext (OpenGL 3.3 core)");
    }
    _context = context;
    // A constructor that throws does not run its destructor, so the context and display are
    // released by hand here.
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        eglDestroyContext(display, context);
        eglTerminate(display);
        fail("eglMakeCurrent without a surface");
    }
}

EglBackend::~EglBackend() {
    // The context is unbound first, because EGL puts off destroying one that is still current on a
    // thread.
    eglMakeCurrent(_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(_display, _context);
    eglTerminate(_display);
    eglReleaseThread();
}

} // namespace engine::detail
