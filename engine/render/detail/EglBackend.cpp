/*
 * Makes an OpenGL context that has no window or surface and keeps it for the object's life. The
 * constructor gets a display, initialises it, creates a context and makes it current, and each
 * step needs the one before. Desktop GL is tried first, and ES follows when that yields no
 * context. A step that fails throws, so a finished object has its context current on the calling
 * thread.
 */
#include "engine/render/detail/EglBackend.h"

#include <epoxy/egl.h>

#include <cstdlib>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

namespace engine::detail {
namespace {
[[noreturn]] void fail(const char* step) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%04x", static_cast<unsigned>(eglGetError()));
    throw std::runtime_error(std::string("headless GL (EGL surfaceless): ") + step + " failed (" +
                             code + "); is Mesa's EGL (libegl-mesa0) installed?");
}
// The attribute list must end in EGL_NONE, because only its start address reaches EGL.
EGLContext createContext(EGLDisplay display, EGLint renderable,
                         std::initializer_list<EGLint> attributes) {
    const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, renderable, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // count stays 0 when the call fails or matches nothing; the context is then made without a
    // config, which needs no surface to match.
    eglChooseConfig(display, configAttributes, &config, 1, &count);
    return eglCreateContext(display, count > 0 ? config : EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT,
                            attributes.begin());
}
} // namespace

EglBackend::EglBackend() {
    // A client extension, so it is asked for without a display, before one exists.
    if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless"))
        throw std::runtime_error("headless GL: EGL_MESA_platform_surfaceless is not available; "
                                 "install Mesa's EGL (libegl-mesa0)");
    EGLDisplay display =
        eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) fail("eglGetPlatformDisplayEXT");
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor)) fail("eglInitialize");
    _display = display;

    // OpenGL 3.3 core, else OpenGL ES 3 (GPUs of ARM boards and phones often offer only that);
    // VARNELAR_GL=es asks for ES alone.
    const char* wanted = std::getenv("VARNELAR_GL");
    const bool esOnly = wanted && std::string_view(wanted) == "es";
    EGLContext context = EGL_NO_CONTEXT;
    if (!esOnly && eglBindAPI(EGL_OPENGL_API))
        context = createContext(display, EGL_OPENGL_BIT,
                                {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE});
    // eglBindAPI decides which API the next eglCreateContext serves, so it is called again before
    // the second attempt.
    if (context == EGL_NO_CONTEXT && eglBindAPI(EGL_OPENGL_ES_API))
        context =
            createContext(display, EGL_OPENGL_ES3_BIT,
                          {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE});
    if (context == EGL_NO_CONTEXT) {
        eglTerminate(display);
        fail(esOnly ? "eglCreateContext (OpenGL ES 3.0)"
                    : "eglCreateContext (OpenGL 3.3 core or OpenGL ES 3.0)");
    }
    _context = context;
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        eglDestroyContext(display, context);
        eglTerminate(display);
        fail("eglMakeCurrent without a surface");
    }
}

EglBackend::~EglBackend() {
    // Released first: a context that is still current is only marked for deletion by
    // eglDestroyContext.
    eglMakeCurrent(_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(_display, _context);
    eglTerminate(_display);
    eglReleaseThread();
}

} // namespace engine::detail
