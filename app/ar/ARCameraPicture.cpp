#include "app/ar/ARCameraPicture.h"

#include "app/ar/ArFeed.h"
#include "app/foundation/MainPath.h"

#include <cstring>

namespace varnelar {

void ARCameraPicture::beforeFirstFrame() {
    auto* t = tracker.get();
    if (!t || t->feed()) return;
    const std::string folder = MainPath::_CurrentPath
                                   ? MainPath::_CurrentPath->markerFolder()
                                   : MainPath::markerFolderOf(MainPath::resolve().storageRoot);
    auto feed = openArFeed(arFeedSettings(), folder);
    if (arFeedSettings().intrinsics) t->setIntrinsics(*arFeedSettings().intrinsics);
    t->setFeed(std::move(feed));
}

void ARCameraPicture::onFrame() {
    auto* t = tracker.get();
    auto* cam = camera.get();
    if (!t || !cam) return;
    const engine::tracking::CameraFrame& frame = t->latestFrame();
    if (frame.empty() || frame.number == _shown) return;
    const int w = frame.width(), h = frame.height();
    if (!_picture || _picture->width() != w || _picture->height() != h)
        _picture = engine::Texture::create(w, h, engine::PixelFormat::RGBA32, false);
    // Frames run top to bottom, textures bottom to top. Four bytes a pixel: the renderer takes
    // those as they are, where three are widened on every upload.
    const std::uint8_t* src = frame.image->pixels.data();
    std::uint8_t* dst = _picture->rawData().data();
    const std::size_t pixels = static_cast<std::size_t>(w);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* s = src + static_cast<std::size_t>(y) * pixels * 3;
        std::uint8_t* d = dst + static_cast<std::size_t>(h - 1 - y) * pixels * 4;
        for (std::size_t x = 0; x < pixels; ++x, s += 3, d += 4) {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
            d[3] = 255;
        }
    }
    _picture->apply();
    cam->setBackgroundTexture(_picture);
    _shown = frame.number;
    // The tracker's lens, principal point included, so that content lands where the picture
    // shows its page.
    const engine::tracking::Intrinsics k = t->intrinsics();
    cam->setPictureLens(engine::PictureLens{k.fx, k.fy, k.cx, k.cy, w, h});
}

} // namespace varnelar
