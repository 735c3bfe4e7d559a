// The AR camera's projection follows the feed's lens, principal point included: a feed cut out
// of the synthetic page off its centre has its principal point off-centre, and the corners of
// the printed marker, placed by the tracker and projected by the AR camera, land on the pixels
// where the picture behind them shows the marker.
#include "app/ar/ARCameraPicture.h"
#include "engine/core/Runtime.h"
#include "engine/render/Camera.h"
#include "engine/render/RenderSystem.h"
#include "engine/storage/TempFolder.h"
#include "engine/tracking/ImageTarget.h"
#include "engine/tracking/ImageTracker.h"
#include "engine/tracking/SyntheticPage.h"

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using namespace engine::tracking;
using engine::SceneObject;

namespace {

// The window (x0, y0, width, height) of every frame of a synthetic page.
class CutOutFeed final : public CameraFeed {
public:
    // The caller picks a window that lies inside the page: read() copies rows by offset alone.
    // Here x runs from 100 to 1060 of 1280 and y from 0 to 600 of 720.
    CutOutFeed(SyntheticPageSettings s, int x0, int y0, int width, int height)
        : CameraFeed("cut-out"), _page(std::move(s)), _x0(x0), _y0(y0), _w(width), _h(height) {
        // Cutting out does not scale, so the focal lengths stay and only the principal point moves
        // with the window's origin: 639.5 on the page becomes 539.5 for x0 = 100.
        const Intrinsics k = _page.intrinsics();
        setIntrinsics({k.fx, k.fy, k.cx - float(x0), k.cy - float(y0)});
    }
    bool read(CameraFrame& out) override {
        CameraFrame full;
        // When the page has no frame to give, neither has the cut-out, and out is left as it was.
        if (!_page.read(full)) return false;
        auto image = std::make_shared<RgbImage>(RgbImage{_w, _h, {}});
        // Rows are packed without padding, three bytes to a pixel, so offsets are pixel counts
        // times 3.
        image->pixels.resize(std::size_t(_w) * _h * 3);
        // Row y of the cut-out starts at pixel (y + y0) * page width + x0 of the page. With x0 =
        // 100 and y0 = 0, row 1 starts at (1280 + 100) * 3 = byte 4140, and 960 * 3 = 2880 bytes
        // are copied.
        for (int y = 0; y < _h; ++y)
            std::memcpy(&image->pixels[std::size_t(y) * _w * 3],
                        &full.image->pixels[(std::size_t(y + _y0) * full.width() + _x0) * 3],
                        std::size_t(_w) * 3);
        // The page's own frame number is kept, because truth() is asked by that number later.
        out = {full.number, full.time, std::move(image)};
        return true;
    }
    bool live() const override { return _page.live(); }
    int width() const override { return _w; }
    int height() const override { return _h; }
    // The page gives its corners in its own pixels; the window's origin is taken off them just as
    // it is off the principal point, so both speak of the cut-out's pixels.
    std::vector<MarkerTruth> truth(int n) const {
        auto t = _page.truth(n);
        for (auto& m : t)
            for (auto& c : m.corners)
                c -= glm::vec2(_x0, _y0);
        return t;
    }

private:
    SyntheticPageFeed _page;
    int _x0, _y0, _w, _h;
};

} // namespace

TEST(ArLens, ContentCornersLandOnThePictureWithAnOffCentrePrincipalPoint) {
    TempFolder tmp;
    const RgbImage marker = drawSampleMarker(7, 480, 360);
    ASSERT_TRUE(writeImageFile(tmp / "page.jpg", marker));
    SyntheticPageSettings s;
    s.width = 1280;
    s.height = 720;
    // The loops below take at most 30 + 3 = 33 steps, fewer than the page has frames.
    s.frames = 40;
    PrintedPage page;
    page.name = "page";
    page.image = marker;
    page.centre = {30, 0};
    s.pages.push_back(page);
    CameraKey still;
    still.position = {0, -150, 420};
    s.path = {still};
    // The principal point 60 px right of and 60 px below the cut-out's centre.
    const int x0 = 100, y0 = 0, w = 960, h = 600;
    auto feed = std::make_unique<CutOutFeed>(s, x0, y0, w, h);
    // The tracker takes ownership of the feed when the scene is built; this plain pointer is kept
    // to ask for the truth afterwards and is good only while the tracker holds the feed.
    auto* cutOut = feed.get();
    const Intrinsics k = feed->intrinsics();
    // Pixel centres lie on whole numbers, so the middle of 960 columns is 479.5, and 539.5 - 479.5
    // = 60. A centred principal point would let a projection that ignores it pass.
    ASSERT_NEAR(k.cx - 0.5f * (w - 1), 60, 1e-3f);
    ASSERT_NEAR(k.cy - 0.5f * (h - 1), 60, 1e-3f);

    engine::Runtime rt(std::make_unique<engine::ManualClock>(1.0 / 30));
    // A screen of another shape than the picture: it is cropped top and bottom to cover it.
    const int screenW = 800, screenH = 450;
    engine::RenderSystem render(engine::RenderSettings{
        .backend = engine::RenderBackend::Headless, .width = screenW, .height = screenH});
    render.attach(rt);
    // The builder moves the feed away, so this scene can be built with its feed only once.
    rt.scenes().registerScene("AR", 0, [&](engine::Scene& scene) {
        auto& camObject = scene.createObject("ARCamera");
        auto& camera = camObject.add<engine::Camera>();
        camera.setNearPlane(0.05f);
        auto& tracker = camObject.add<ImageTracker>();
        tracker.setFeed(std::move(feed));
        auto& picture = camObject.add<varnelar::ARCameraPicture>();
        picture.tracker = &tracker;
        picture.camera = &camera;
        auto& target = scene.createObject("page").add<ImageTarget>();
        target.setPath(tmp / "page.jpg");
        target.setTargetName("page");
        target.setTracker(&tracker);
    });
    rt.scenes().loadSceneNow(0);
    auto* camObject = rt.scenes().find("ARCamera");
    auto* pageObject = rt.scenes().find("page");
    ASSERT_TRUE(camObject && pageObject);
    auto& tracker = *camObject->get<ImageTracker>();
    auto& camera = *camObject->get<engine::Camera>();
    auto& target = *pageObject->get<ImageTarget>();
    ASSERT_TRUE(tracker.tracker().waitUntilPrepared());
    // Stops at the first round that finds the page; the limit makes a tracker that never finds it
    // fail instead of hang.
    for (int i = 0; i < 30 && !target.tracked(); ++i) {
        rt.step();
        tracker.finishWork();
    }
    ASSERT_TRUE(target.tracked()) << "never found";
    // A few rounds more, so that the pose compared is not the one of the very first find.
    for (int i = 0; i < 3; ++i) {
        rt.step();
        tracker.finishWork();
    }

    // The truth is taken for the frame the tracker handled last, not for the newest the feed could
    // give.
    const auto truth = cutOut->truth(tracker.latestFrame().number);
    ASSERT_EQ(truth.size(), 1u);
    // The larger ratio fills the screen: max(800/960, 450/600) = 0.833. The picture is then 800 by
    // 500, and 25 screen pixels are lost at the top and at the bottom.
    const float cover = std::max(float(screenW) / float(w), float(screenH) / float(h));
    // The target is one unit wide, so its height follows from the image: 0.5 * 360 / 480 = 0.375.
    const float half = 0.5f * float(marker.height) / float(marker.width);
    // Top-left, top-right, bottom-right, bottom-left: x along the width, z towards the top edge.
    const glm::vec3 corners[4] = {
        {-0.5f, 0, half}, {0.5f, 0, half}, {0.5f, 0, -half}, {-0.5f, 0, -half}};
    for (int c = 0; c < 4; ++c) {
        const engine::vec3 world = pageObject->transform().transformPoint(corners[c]);
        // The way back takes off the screen's centre, divides by the cover scale and adds the
        // picture's centre, less half a pixel to land on pixel centres: screen (400, 225) gives
        // (479.5, 299.5).
        const engine::vec3 s = camera.worldToScreenPoint(world);
        // From the screen (y up) back to the picture's pixels (y down).
        const glm::vec2 pixel((s.x - 0.5f * screenW) / cover + 0.5f * w - 0.5f,
                              (0.5f * screenH - s.y) / cover + 0.5f * h - 0.5f);
        // The tolerance is far below the 60 pixel offset, so a projection through the picture's
        // centre cannot pass.
        EXPECT_LT(glm::distance(pixel, truth[0].corners[c]), 1.5f)
            << "corner " << c << ": " << pixel.x << "," << pixel.y << " against "
            << truth[0].corners[c].x << "," << truth[0].corners[c].y;
    }
    // Detached while the runtime still lives; render is declared later and so destroyed first.
    render.detach();
}

namespace {

// Frames of 3x2 pixels whose every pixel names its place and its frame.
class LabelledFeed final : public CameraFeed {
public:
    LabelledFeed() : CameraFeed("labelled") {}
    // Red tells the column (10, 50, 90), green the row (20, 120) and blue the frame, so a
    // mirrored, flipped, channel-swapped or late picture gives a different colour.
    static engine::Rgba8 label(int n, int x, int y) {
        return {std::uint8_t(10 + 40 * x), std::uint8_t(20 + 100 * y), std::uint8_t(30 + n), 255};
    }
    bool read(CameraFrame& out) override {
        auto image = std::make_shared<RgbImage>(RgbImage{3, 2, {}});
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                // Pixels are appended row by row from the top, which is the order the image holds
                // them in.
                const engine::Rgba8 c = label(_next, x, y);
                image->pixels.insert(image->pixels.end(), {c.r, c.g, c.b});
            }
        out = {_next, _next / 30.0, std::move(image)};
        ++_next;
        return true;
    }
    bool live() const override { return true; }
    int width() const override { return 3; }
    int height() const override { return 2; }

private:
    int _next = 0;
};

} // namespace

// Each new frame reaches the camera as it is (shared, not copied), and the picture drawn behind
// the content shows it upright in its own colours.
TEST(ArCameraPicture, ShowsEveryNewFrameUprightInItsOwnColours) {
    engine::Runtime rt(std::make_unique<engine::ManualClock>(1.0 / 30));
    // 3x2 pixels onto 30x20: each covers a 10x10 block.
    engine::RenderSystem render(engine::RenderSettings{
        .backend = engine::RenderBackend::Headless, .width = 30, .height = 20});
    render.attach(rt);
    engine::Camera* camera = nullptr;
    ImageTracker* tracker = nullptr;
    rt.scenes().registerScene("AR", 0, [&](engine::Scene& scene) {
        auto& camObject = scene.createObject("ARCamera");
        camera = &camObject.add<engine::Camera>();
        tracker = &camObject.add<ImageTracker>();
        tracker->setFeed(std::make_unique<LabelledFeed>());
        auto& picture = camObject.add<varnelar::ARCameraPicture>();
        picture.tracker = tracker;
        picture.camera = camera;
    });
    rt.scenes().loadSceneNow(0);
    for (int i = 0; i < 4; ++i) {
        rt.step();
        const CameraFrame& frame = tracker->latestFrame();
        ASSERT_TRUE(frame.image && frame.number >= 0) << i;
        const auto& picture = camera->backgroundPicture();
        EXPECT_EQ(picture.rgb, frame.image->pixels.data()) << "the frame's own pixels";
        EXPECT_EQ(picture.number, frame.number);
        ASSERT_EQ(picture.width, 3);
        ASSERT_EQ(picture.height, 2);
        // Block centres; the read-back's rows run bottom to top.
        std::vector<std::uint8_t> rgba;
        ASSERT_TRUE(render.readPixels({0, 0, 30, 20}, rgba));
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                const std::size_t at = (std::size_t(19 - (y * 10 + 5)) * 30 + (x * 10 + 5)) * 4;
                const engine::Rgba8 want = LabelledFeed::label(frame.number, x, y);
                // Pixel centres sit half a pixel off the texel centres: a little of the
                // neighbours is blended in (labels differ by 40 or more per pixel).
                const bool near = std::abs(rgba[at] - want.r) <= 4 &&
                                  std::abs(rgba[at + 1] - want.g) <= 6 &&
                                  std::abs(rgba[at + 2] - want.b) <= 1;
                EXPECT_TRUE(near) << int(rgba[at]) << "," << int(rgba[at + 1]) << ","
                                  << int(rgba[at + 2]) << " for " << int(want.r) << ","
                                  << int(want.g) << "," << int(want.b) << "frame " << frame.number
                                  << " at " << x << "," << y;
            }
    }
    render.detach();
}
