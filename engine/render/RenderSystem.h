#pragma once
// The renderer service: owns the GL context and its target, and draws a frame at Stage::Render
// (all cameras, then the overlays). Backends:
//   Window    an SDL2 window (OpenGL 3.3 core), the mouse and keys come from its events
//   Headless  EGL surfaceless: no display needed; draws into an off-screen target
//   Null      no GL at all: the frame logic still runs (overlays are built), nothing is drawn;
//             readPixels gives the clear colour of the last solid-colour camera (black if none)
//   Auto      Window when a window was asked for and a display is there, else Headless, else
//             Null with a warning
// An explicitly chosen backend that cannot start throws std::runtime_error. Exactly one
// RenderSystem exists at a time; it must be destroyed before the Runtime it is attached to.
#include "engine/assets/Rect.h"
#include "engine/core/Event.h"
#include "engine/render/Screen.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace engine {

class Camera;
class Mesh;
class Runtime;
class Texture;
namespace detail {
class Backend;
class GlRenderer;
} // namespace detail

enum class RenderBackend { Auto, Window, Headless, Null };

struct RenderSettings {
    RenderBackend backend = RenderBackend::Auto;
    bool window = false; // for Auto: a window is wanted
    int width = 1280;
    int height = 720;
    std::string title = "VarnelAR";
    bool vsync = true; // window only
};

class RenderSystem {
public:
    explicit RenderSystem(RenderSettings settings = {});
    ~RenderSystem();
    RenderSystem(const RenderSystem&) = delete;
    RenderSystem& operator=(const RenderSystem&) = delete;

    static RenderSystem* current();

    // The backend in use (never Auto).
    RenderBackend backend() const { return _backend; }
    // The GL renderer's name (e.g. "llvmpipe ..."), or "null".
    const std::string& deviceName() const { return _deviceName; }

    // Draws a frame at every Stage::Render of `runtime` until detach().
    void attach(Runtime& runtime);
    void detach();

    // Draws one frame now: cameras, overlays, then shows it (window).
    void renderFrame();
    // Raised right after each camera has drawn, before the overlays: readPixels then sees that
    // camera's view without the UI (a video of one camera records here).
    Event<Camera&> cameraRendered;
    // Uploads a mesh or texture now rather than at its first draw, so that a loader can spread
    // the uploads over frames. Without GL nothing happens.
    void upload(const Mesh& mesh);
    void upload(const Texture& texture);
    // Waits until the GPU has finished the frames drawn so far.
    void finish();
    std::uint64_t framesDrawn() const { return _frames; }

    int width() const { return _width; }
    int height() const { return _height; }
    void resize(int width, int height);
    void setSleepTimeout(SleepTimeout timeout);

    // RGBA8, rows bottom to top, of the last frame drawn. False when `area` is not entirely on
    // the target.
    bool readPixels(RectInt area, std::vector<std::uint8_t>& rgba) const;

private:
    void open(RenderBackend backend);
    void syncSize();

    RenderSettings _settings;
    RenderBackend _backend = RenderBackend::Null;
    std::string _deviceName = "null";
    std::unique_ptr<detail::Backend> _device;
    std::unique_ptr<detail::GlRenderer> _gl;
    Runtime* _runtime = nullptr;
    int _hook = 0;
    int _width = 0;
    int _height = 0;
    std::uint64_t _frames = 0;
    std::vector<std::uint8_t> _nullClear{0, 0, 0, 255}; // what the null backend "drew"
};

} // namespace engine
