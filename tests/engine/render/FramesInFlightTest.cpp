// A long off-screen run keeps the frames it queues on the GPU bounded, so memory stays flat.
// Own executable: it reads the process's resident memory.
#include "Offscreen.h"

#include "engine/render/Camera.h"
#include "engine/render/Overlay.h"

#include <gtest/gtest.h>

#include <fstream>

#include <unistd.h>

using namespace engine;

namespace {

// A few quads a frame, as a loading screen draws.
struct Panels : Overlay {
    Panels() { registerOverlay(); }
    ~Panels() override { unregisterOverlay(); }
    int overlayOrder() const override { return 0; }
    void drawOverlay(DrawList& list) override {
        const vec2 uvs[4] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        for (int i = 0; i < 20; ++i) {
            const float x = 20.0f * i, y = 30.0f * i;
            const vec2 corners[4] = {{x, y}, {x + 200, y}, {x, y + 80}, {x + 200, y + 80}};
            list.addQuad(nullptr, corners, uvs, Rgba8{50, 150, 200, 128});
        }
    }
};

long residentKb() {
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

} // namespace

TEST(FramesInFlight, AHeadlessRunDoesNotGrowFrameByFrame) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer keeps freed memory aside, so resident memory grows";
#endif
    testing_support::Offscreen o(270, 480);
    SceneObject::create("Main Camera").add<Camera>().setBackgroundColor(Color::hex(0x10222e));
    Panels panels;
    o.runtime.step(60); // caches and driver buffers settle
    const long before = residentKb();
    o.runtime.step(300);
    const long grown = residentKb() - before;
    // Unbounded, the queue grew by some 80 kB a frame: over 20 MB here.
    EXPECT_LT(grown, 8 * 1024) << grown << " kB more after 300 frames";
}
