#include "app/ar/ARCameraPicture.h"

#include "app/ar/ArFeed.h"
#include "app/foundation/MainPath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace varnelar {

float ARCameraPicture::coveringFieldOfView(float fy, int width, int height, float aspect) {
    if (fy <= 0 || width <= 0 || height <= 0 || aspect <= 0) return 60;
    // The picture is cropped on its longer side: the visible height is the whole height, or
    // less when the viewport is wider than the picture.
    const float visible = std::min(static_cast<float>(height), width / aspect);
    return 2 * std::atan(visible / 2 / fy) * 180 / 3.14159265358979f;
}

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
        _picture = engine::Texture::create(w, h, engine::PixelFormat::RGB24, false);
    // Frames run top to bottom, textures bottom to top.
    const std::uint8_t* src = frame.image->pixels.data();
    std::uint8_t* dst = _picture->rawData().data();
    const std::size_t row = static_cast<std::size_t>(w) * 3;
    for (int y = 0; y < h; ++y)
        std::memcpy(dst + static_cast<std::size_t>(h - 1 - y) * row,
                    src + static_cast<std::size_t>(y) * row, row);
    _picture->apply();
    cam->setBackgroundTexture(_picture);
    _shown = frame.number;
    cam->setFieldOfView(coveringFieldOfView(t->intrinsics().fy, w, h, cam->aspect()));
}

} // namespace varnelar
