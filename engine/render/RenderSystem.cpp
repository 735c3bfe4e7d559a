/*
 * Picks and opens a backend, then draws frames on it. The constructor tries the candidates through
 * open(), which pairs a device (the context) with a GL renderer living in it; the null backend has
 * neither, so the other methods test those pointers to choose their path. Once attached,
 * renderFrame() runs at every Stage::Render: it syncs the size, gathers cameras and overlay
 * triangles, draws the cameras one by one with an event after each, and puts the overlays on top.
 */
#include "engine/render/RenderSystem.h"

#include "engine/assets/detail/GpuResource.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/render/Camera.h"
#include "engine/render/DrawList.h"
#include "engine/render/Overlay.h"
#include "engine/render/detail/EglBackend.h"
#include "engine/render/detail/GlRenderer.h"
#include "engine/render/detail/Registry.h"
#include "engine/render/detail/WindowBackend.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <stdexcept>

namespace engine {
namespace {

RenderSystem* g_current = nullptr;

// A variable that is set but empty counts as no display.
bool displayPresent() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

// Scratch storage of a frame, kept so that a frame like the last allocates nothing.
struct FrameScratch {
    std::vector<Camera*> cameras;
    std::vector<Overlay*> overlays;
    DrawList list;
};

FrameScratch& scratch() {
    static FrameScratch s;
    return s;
}

} // namespace

RenderSystem::RenderSystem(RenderSettings settings) : _settings(std::move(settings)) {
    assert(!g_current && "RenderSystem: only one may exist at a time; destroy the old one first");
    _width = std::max(1, _settings.width);
    _height = std::max(1, _settings.height);

    RenderBackend wanted = _settings.backend;
    if (wanted != RenderBackend::Auto) {
        open(wanted); // an explicit choice fails loudly
    } else {
        std::vector<RenderBackend> order;
        if (_settings.window && displayPresent()) order.push_back(RenderBackend::Window);
        order.push_back(RenderBackend::Headless);
        for (RenderBackend b : order) {
            try {
                open(b);
                break;
            } catch (const std::exception& e) {
                Log::warning(std::string("RenderSystem: ") + e.what());
            }
        }
        // open() leaves _gl set only when the whole GL start-up worked, so an empty _gl here means
        // that every candidate failed.
        if (!_gl) {
            Log::warning("RenderSystem: no OpenGL backend could start; running the null renderer "
                         "(nothing is drawn)");
            open(RenderBackend::Null);
        }
    }
    // Set only after a backend has opened, so a constructor that throws leaves no dangling pointer
    // behind.
    g_current = this;
    detail::setScreenSize(_width, _height);
    detail::setPixelReader(
        [this](RectInt area, std::vector<std::uint8_t>& rgba) { return readPixels(area, rgba); });
}

void RenderSystem::open(RenderBackend backend) {
    // The GL renderer goes before the device, because its objects belong to the device's context.
    _gl.reset();
    _device.reset();
    switch (backend) {
    case RenderBackend::Window:
        _device = std::make_unique<detail::WindowBackend>(_settings.title, _width, _height,
                                                          _settings.vsync);
        break;
    case RenderBackend::Headless:
        _device = std::make_unique<detail::EglBackend>();
        break;
    case RenderBackend::Null:
    case RenderBackend::Auto:
        _backend = RenderBackend::Null;
        _deviceName = "null";
        return;
    }
    detail::GlObject::contextCreated();
    try {
        _gl = std::make_unique<detail::GlRenderer>();
    } catch (...) {
        // Takes back contextCreated() before the device goes. A device that stays is thus one
        // whose context was announced, and the destructor relies on that when it tests _device.
        detail::GlObject::contextDestroyed();
        _device.reset();
        throw;
    }
    _backend = backend;
    _deviceName = _gl->deviceName();
    syncSize();
}

RenderSystem::~RenderSystem() {
    detach();
    // The reader captured this, so it must be gone before the object is.
    detail::setPixelReader(nullptr);
    _gl.reset();
    if (_device) detail::GlObject::contextDestroyed();
    _device.reset();
    g_current = nullptr;
}

RenderSystem* RenderSystem::current() {
    return g_current;
}

void RenderSystem::attach(Runtime& runtime) {
    detach();
    _runtime = &runtime;
    _hook = runtime.addHook(Stage::Render, [this] { renderFrame(); });
}

void RenderSystem::detach() {
    // The hook is removed only if the runtime it was added to is still the current one; otherwise
    // the pointer may be stale and is just dropped.
    if (_runtime && Runtime::tryCurrent() == _runtime) _runtime->removeHook(_hook);
    _runtime = nullptr;
    _hook = 0;
}

void RenderSystem::syncSize() {
    int w = 0, h = 0;
    // Without a device, or when it reports no size, the last known size stays in force.
    if (_device && _device->drawableSize(w, h) && (w != _width || h != _height)) {
        _width = w, _height = h;
    }
    detail::setScreenSize(_width, _height);
}

void RenderSystem::resize(int width, int height) {
    if (width <= 0 || height <= 0) return;
    _width = width, _height = height;
    if (_device) _device->resize(width, height);
    detail::setScreenSize(width, height);
}

void RenderSystem::setSleepTimeout(SleepTimeout timeout) {
    if (_device) _device->allowSleep(timeout == SleepTimeout::SystemSetting);
}

void RenderSystem::renderFrame() {
    syncSize();
    FrameScratch& s = scratch();
    detail::sortedCameras(s.cameras);
    detail::sortedOverlays(s.overlays);
    // Overlay triangles are built before any camera draws, so what a cameraRendered handler
    // changes in the UI shows up in the next frame at the earliest.
    s.list.clear();
    for (Overlay* overlay : s.overlays)
        overlay->drawOverlay(s.list);
    ++_frames;

    if (!_gl) {
        // What a real frame would hold where the last solid clear covers it.
        for (Camera* camera : s.cameras) {
            if (camera->clearMode() == ClearMode::SolidColor) {
                Rgba8 c = toColor32(camera->backgroundColor());
                _nullClear = {c.r, c.g, c.b, c.a};
            }
            // Raised after the colour is stored, so a handler that calls readPixels gets this
            // camera's background.
            cameraRendered.raise(*camera);
        }
        return;
    }
    _gl->beginFrame(_width, _height);
    // With no camera to draw, this keeps the overlays from landing on the previous frame's
    // picture.
    if (s.cameras.empty()) _gl->clear(0, 0, 0, 1);
    auto& renderers = detail::RenderRegistry::get().renderers;
    for (Camera* camera : s.cameras) {
        _gl->drawCamera(*camera, renderers);
        cameraRendered.raise(*camera);
    }
    _gl->drawOverlay(s.list, _width, _height);
    _device->present(*_gl, _width, _height);
    _gl->endFrame();
}

void RenderSystem::upload(const Mesh& mesh) {
    if (_gl) _gl->prepare(mesh);
}

void RenderSystem::upload(const Texture& texture) {
    if (_gl) _gl->prepare(texture);
}

void RenderSystem::finish() {
    if (_gl) _gl->finish();
}

bool RenderSystem::readPixels(RectInt area, std::vector<std::uint8_t>& rgba) const {
    if (_gl) return _gl->readPixels(area, rgba);
    // Touching the edge is allowed: on a 1280 x 720 target the area {0, 0, 1280, 720} passes,
    // while the same area moved right by one pixel is refused and rgba stays as it was.
    if (area.empty() || area.x < 0 || area.y < 0 || area.xMax() > _width || area.yMax() > _height)
        return false;
    // The cast makes the whole product std::size_t, so a large area does not overflow int; 1280 x
    // 720 gives 3,686,400 bytes.
    rgba.resize(static_cast<std::size_t>(area.width) * area.height * 4);
    for (std::size_t i = 0; i < rgba.size(); i += 4)
        std::copy(_nullClear.begin(), _nullClear.end(), rgba.begin() + static_cast<long>(i));
    return true;
}

} // namespace engine
