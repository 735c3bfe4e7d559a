/*
 * Two independent helpers: one turns the current renderer's finished frame into a PNG on disk, the
 * other parses a size text strictly, and both report failure through their return value.
 */
#include "cli/Capture.h"

#include "engine/assets/Texture.h"
#include "engine/render/RenderSystem.h"
#include "engine/storage/FileSystem.h"

#include <cstdio>
#include <iostream>

namespace capture {

bool saveScreenshot(const std::string& path) {
    auto* render = engine::RenderSystem::current();
    if (!render) {
        std::cerr << "screenshot: no renderer is running\n";
        return false;
    }
    render->finish();
    int w = render->width(), h = render->height();
    engine::Texture frame(w, h, engine::PixelFormat::RGBA32, false);
    if (!frame.readPixels({0, 0, w, h}, 0, 0)) {
        std::cerr << "screenshot: cannot read the frame back\n";
        return false;
    }
    auto png = frame.encodeToPNG();
    if (!engine::FileSystem::replaceFile(path, png)) {
        std::cerr << "screenshot: cannot write " << path << "\n";
        return false;
    }
    return true;
}

std::optional<std::pair<int, int>> parseSize(const std::string& text) {
    int w = 0, h = 0;
    char x = 0, extra = 0;
    // The fourth conversion must fail: 1080x1920 yields 3, 1080x1920p yields 4 and a bare 1080
    // yields 1. Both sides must lie in 1..8192.
    if (std::sscanf(text.c_str(), "%d%c%d%c", &w, &x, &h, &extra) != 3 || (x != 'x' && x != 'X') ||
        w <= 0 || h <= 0 || w > 8192 || h > 8192)
        return std::nullopt;
    return std::pair{w, h};
}

} // namespace capture
