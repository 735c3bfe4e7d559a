#include "app/ar/ARCameraPicture.h"

#include "app/ar/ArFeed.h"
#include "app/foundation/MainPath.h"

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
    // The frame itself, shared: the renderer uploads its rows as they are.
    cam->setBackgroundPicture(
        {frame.image, frame.image->pixels.data(), w, h, static_cast<long long>(frame.number)});
    _shown = frame.number;
    // The tracker's lens, principal point included, so that content lands where the picture
    // shows its page.
    const engine::tracking::Intrinsics k = t->intrinsics();
    cam->setPictureLens(engine::PictureLens{k.fx, k.fy, k.cx, k.cy, w, h});
}

} // namespace varnelar
