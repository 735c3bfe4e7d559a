// The null backend: no GL, the frame logic still runs.
#include "Offscreen.h"

#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/render/Camera.h"
#include "engine/render/MeshView.h"
#include "engine/render/Overlay.h"
#include "engine/render/Screen.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace engine;
using testing_support::Offscreen;

namespace {

// Counts how often the renderer asked it for its triangles.
class CountingOverlay : public Overlay {
public:
    CountingOverlay() { registerOverlay(); }
    int overlayOrder() const override { return 0; }
    void drawOverlay(DrawList& list) override {
        // Counts calls, not quads, so the total can be compared with the number of frames drawn.
        ++built;
        const vec2 p[4] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        list.addQuad(nullptr, p, p, {});
    }
    int built = 0;
};

} // namespace

// A mesh and an overlay are in the scene, yet the pixels expected afterwards are just the camera's
// clear colour.
TEST(NullBackend, RunsFramesAndReadsBackTheClearColour) {
    Offscreen off(64, 32, RenderBackend::Null);
    EXPECT_EQ(off.render.backend(), RenderBackend::Null);
    EXPECT_EQ(off.render.deviceName(), "null");
    CountingOverlay overlay;

    // Read before the first frame, when no camera has cleared anything yet.
    Texture before(4, 4, PixelFormat::RGBA32, false);
    EXPECT_TRUE(before.readPixels({0, 0, 4, 4}, 0, 0));
    EXPECT_EQ(toColor32(before.getPixel(1, 1)), (Rgba8{0, 0, 0, 255})) << "black before any camera";

    auto& cam = SceneObject::create("Camera").add<Camera>();
    cam.setBackgroundColor(Color(0, 0, 1));
    auto& quad = SceneObject::create("Quad").add<MeshView>();
    quad.setMesh(Mesh::quad());
    quad.setCommonMaterial(Material::create());
    off.frame(3);
    EXPECT_EQ(off.render.framesDrawn(), 3u);
    // One overlay build per frame shows that the frame logic ran in full, without GL behind it.
    EXPECT_EQ(overlay.built, 3);
    EXPECT_EQ(off.pixel(10, 10), (Rgba8{0, 0, 255, 255}));

    Texture shot(64, 32, PixelFormat::RGB24, true);
    EXPECT_TRUE(shot.readPixels({0, 0, 64, 32}, 0, 0));
    // RGB24 stores no alpha, so the colour reads back with alpha 255.
    EXPECT_EQ(toColor32(shot.getPixel(63, 31)), (Rgba8{0, 0, 255, 255}));
    // Columns 10 to 73 are asked of a screen 64 wide. The read is refused, not clipped.
    EXPECT_FALSE(shot.readPixels({10, 0, 64, 32}, 0, 0)) << "partly off the screen";
}

TEST(NullBackend, AutoWithoutADisplayChoosesHeadlessOpenGL) {
    // No display: even a caller who wants a window gets the off-screen renderer.
    unsetenv("DISPLAY");
    // Neither variable is put back, so the rest of the process runs without a display too.
    unsetenv("WAYLAND_DISPLAY");
    // The backend keeps its default, which leaves the choice to RenderSystem.
    RenderSettings settings;
    settings.window = true;
    settings.width = 100;
    settings.height = 50;
    RenderSystem render(settings);
    EXPECT_EQ(render.backend(), RenderBackend::Headless);
    EXPECT_EQ(Screen::width(), 100);
}

TEST(NullBackend, ScreenFactsWithoutARenderer) {
    Screen::setResolution(1080, 1920);
    EXPECT_EQ(Screen::width(), 1080);
    EXPECT_EQ(Screen::orientation(), ScreenOrientation::Portrait);
    // Turning portrait into landscape swaps the sides, 1080x1920 to 1920x1080.
    Screen::setOrientation(ScreenOrientation::LandscapeLeft);
    EXPECT_EQ(Screen::width(), 1920);
    EXPECT_EQ(Screen::height(), 1080);
    Screen::setOrientation(ScreenOrientation::LandscapeRight); // already landscape: no swap
    EXPECT_EQ(Screen::width(), 1920);
    Screen::setResolution(0, 10); // ignored
    EXPECT_EQ(Screen::width(), 1920);

    // Starts capturing only now, so the exact comparison below sees what readPixels logs and
    // nothing from the calls above.
    LogCapture log;
    // No RenderSystem lives in this test, so there is no screen to read: the call returns false
    // and logs exactly one warning.
    Texture t(2, 2);
    EXPECT_FALSE(t.readPixels({0, 0, 2, 2}, 0, 0));
    EXPECT_EQ(log.warnings(),
              std::vector<std::string>{"Texture::readPixels(): no renderer is running; create a "
                                       "RenderSystem first"});
}
