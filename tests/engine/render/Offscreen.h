#pragma once
// A frame loop with a manual clock drawing through the headless EGL renderer, and pixel reads.
// There is no fallback: without EGL the constructor throws and the test fails.
#include "engine/assets/Color.h"
#include "engine/core/Runtime.h"
#include "engine/render/RenderSystem.h"

#include <functional>
#include <memory>
#include <vector>

namespace testing_support {

inline engine::RenderSettings
headless(int width, int height, engine::RenderBackend backend = engine::RenderBackend::Headless) {
    engine::RenderSettings s;
    s.backend = backend;
    s.width = width;
    s.height = height;
    return s;
}

class Offscreen {
public:
    explicit Offscreen(int width = 320, int height = 240,
                       engine::RenderBackend backend = engine::RenderBackend::Headless)
        : runtime(std::make_unique<engine::ManualClock>()),
          render(headless(width, height, backend)) {
        render.attach(runtime);
    }

    // Runs frames (the renderer draws in each) and reads the last one back.
    void frame(int frames = 1) {
        runtime.step(frames);
        _pixels.clear();
        render.readPixels({0, 0, render.width(), render.height()}, _pixels);
    }

    engine::Rgba8 pixel(int x, int y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * render.width() + x) * 4;
        return {_pixels[i], _pixels[i + 1], _pixels[i + 2], _pixels[i + 3]};
    }

    // Pixels of `area` for which `match` holds.
    int count(engine::RectInt area, const std::function<bool(engine::Rgba8)>& match) const {
        int n = 0;
        for (int y = area.y; y < area.yMax(); ++y)
            for (int x = area.x; x < area.xMax(); ++x)
                if (match(pixel(x, y))) ++n;
        return n;
    }
    int count(engine::RectInt area, engine::Rgba8 colour) const {
        return count(area, [colour](engine::Rgba8 c) { return near(c, colour); });
    }
    engine::RectInt whole() const { return {0, 0, render.width(), render.height()}; }

    static bool near(engine::Rgba8 a, engine::Rgba8 b, int tolerance = 3) {
        auto d = [](int x, int y) { return x > y ? x - y : y - x; };
        return d(a.r, b.r) <= tolerance && d(a.g, b.g) <= tolerance && d(a.b, b.b) <= tolerance;
    }

    engine::Runtime runtime;
    engine::RenderSystem render;

private:
    std::vector<std::uint8_t> _pixels;
};

} // namespace testing_support
