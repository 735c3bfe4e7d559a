// Frame time of a loading-screen-like UI (a full-screen uiRoot with 20 images, 3 texts and 2
// fills) drawn off-screen at 1280x720, against a frame that only clears. Each frame waits for
// the GPU, so the time covers the drawing, not just the submission. Prints the ratio, and checks
// in the pixels that the frames were drawn. Then a long run at 1080x1920: resident memory per
// frame of the loading screen beside the clear-only frame, which must stay flat.
#include "bench/BenchRatio.h"
#include "engine/core/Runtime.h"
#include "engine/render/Camera.h"
#include "engine/render/RenderSystem.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiRect.h"
#include "engine/ui/UiRoot.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include <unistd.h>

using namespace engine;

namespace {

constexpr Rgba8 Clear{0x10, 0x22, 0x2e, 0xff};
constexpr Rgba8 Fill{0x3f, 0xc1, 0xe8, 0xff};

struct Frame {
    Runtime runtime{std::make_unique<ManualClock>()};
    RenderSystem render;
    explicit Frame(int width = 1280, int height = 720) : render(settings(width, height)) {
        render.attach(runtime);
        auto& cam = SceneObject::create("Main Camera").add<Camera>();
        cam.setBackgroundColor(Color::hex(0x10222e));
    }
    static RenderSettings settings(int width, int height) {
        RenderSettings s;
        s.backend = RenderBackend::Headless;
        s.width = width;
        s.height = height;
        return s;
    }
    void step() {
        runtime.step();
        render.finish();
    }
    // Pixels of the last frame that are `c`, give or take a little.
    int count(Rgba8 c) {
        std::vector<std::uint8_t> rgba;
        render.readPixels({0, 0, render.width(), render.height()}, rgba);
        int n = 0;
        for (std::size_t i = 0; i + 3 < rgba.size(); i += 4)
            n += std::abs(rgba[i] - c.r) < 8 && std::abs(rgba[i + 1] - c.g) < 8 &&
                 std::abs(rgba[i + 2] - c.b) < 8;
        return n;
    }
};

long residentKb() {
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

Image& add(Transform& parent, const char* name, vec2 anchorMin, vec2 anchorMax, vec2 position,
           vec2 size, Color color) {
    auto& o = SceneObject::create(name, parent);
    o.add<UiRect>().set(anchorMin, anchorMax, {0.5f, 0.5f}, position, size);
    auto& img = o.add<Image>();
    img.setColor(color);
    return img;
}

Text& label(Transform& parent, const char* text, vec2 position, int size) {
    auto& o = SceneObject::create("Label", parent);
    o.add<UiRect>().set({0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, position, {900, 120});
    auto& t = o.add<Text>();
    t.setText(text);
    t.setFontSize(size);
    t.setAlignment(TextAlign::MiddleCenter);
    return t;
}

void buildLoadingScreen() {
    auto& root = SceneObject::create("Loading Screen");
    auto& uiRoot = root.add<UiRoot>();
    uiRoot.setDesignSize({1920, 1080});
    uiRoot.setWidthHeightBalance(0.5f);
    Transform& t = root.transform();
    add(t, "Backdrop", {0, 0}, {1, 1}, {0, 0}, {0, 0}, Color::hex(0x0b1f2a));
    auto sprite = Sprite::create([] {
        auto tex = Texture::create(64, 64);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                tex->setPixel(x, y, Color(x / 63.0f, y / 63.0f, 0.8f, 1));
        return tex;
    }());
    // 16 decorative tiles and icons.
    for (int i = 0; i < 16; ++i) {
        auto& tile =
            add(t, "Tile", {0.5f, 0.5f}, {0.5f, 0.5f}, {-840.0f + 112 * i, 420.0f - 60 * (i % 3)},
                {96, 96}, Color(1, 1, 1, 0.6f));
        tile.setSprite(sprite);
    }
    add(t, "Panel", {0.5f, 0.5f}, {0.5f, 0.5f}, {0, -40}, {1100, 420}, Color(1, 1, 1, 0.08f));
    add(t, "Track", {0.5f, 0.5f}, {0.5f, 0.5f}, {0, -140}, {900, 28}, Color::hex(0x22404f));
    auto& progress =
        add(t, "loadImage", {0.5f, 0.5f}, {0.5f, 0.5f}, {0, -140}, {900, 28}, Color::hex(0x3fc1e8));
    progress.setType(ImageMode::Filled);
    progress.setFillStyle(FillStyle::Horizontal);
    progress.setFillAmount(0.62f);
    auto& busy =
        add(t, "Busy", {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 60}, {140, 140}, Color::hex(0xffffff));
    busy.setType(ImageMode::Filled);
    busy.setFillStyle(FillStyle::Radial360);
    busy.setFillAmount(0.3f);
    label(t, "Downloading content", {0, -60}, 48);
    label(t, "File 5 of 8 — 62 %", {0, -210}, 32);
    label(t, "v0.1.0", {820, -500}, 24);
}

void BM_ClearOnlyFrame(benchmark::State& state) {
    Frame frame;
    frame.step();
    for (auto _ : state)
        frame.step();
    bench::check(frame.count(Clear) == 1280 * 720, "the clear-only frame is not all clear colour");
}

void BM_LoadingScreenFrame(benchmark::State& state) {
    Frame frame;
    buildLoadingScreen();
    frame.step(); // glyphs and textures are made in the first frame
    for (auto _ : state)
        frame.step();
    // The progress bar, 900x28 design units at 0.62, scaled to 1280x720: some 10,000 pixels.
    bench::check(frame.count(Fill) > 5000, "the loading screen's fill was not drawn");
}

// Resident memory added per frame over a long run, after the first frames settled.
double growthPerFrameKb(bool loadingScreen, int frames) {
    Frame frame(1080, 1920);
    if (loadingScreen) buildLoadingScreen();
    frame.runtime.step(200);
    const long before = residentKb();
    frame.runtime.step(frames);
    const double perFrame = double(residentKb() - before) / frames;
    bench::check(frame.count(loadingScreen ? Fill : Clear) > 0, "the long run drew nothing");
    return perFrame;
}

BENCHMARK(BM_ClearOnlyFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadingScreenFrame)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return bench::runAll(argc, argv, [](const bench::RatioReporter& r) {
        bench::printRatio(r, "loading-screen frame / clear-only frame at 1280x720 (us)",
                          "BM_LoadingScreenFrame", "BM_ClearOnlyFrame");
        const int frames = 600;
        const double ui = growthPerFrameKb(true, frames), clear = growthPerFrameKb(false, frames);
        std::printf("resident memory per frame over %d frames at 1080x1920: loading screen %.2f "
                    "kB, clear-only %.2f kB\n",
                    frames, ui, clear);
        bench::check(ui < 4 && clear < 4, "a long headless run grows frame by frame");
    });
}
