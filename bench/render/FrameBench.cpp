// Frame time of a loading-screen-like UI (a full-screen uiRoot with 20 images, 3 texts and 2
// fills) drawn off-screen at 1280x720, against a frame that only clears. Each frame waits for
// the GPU, so the time covers the drawing, not just the submission. Prints the ratio.
#include "engine/core/Runtime.h"
#include "engine/render/Camera.h"
#include "engine/render/RenderSystem.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiRect.h"
#include "engine/ui/UiRoot.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

using namespace engine;

namespace {

struct Frame {
    Runtime runtime{std::make_unique<ManualClock>()};
    RenderSystem render;
    Frame() : render(settings()) {
        render.attach(runtime);
        auto& cam = SceneObject::create("Main Camera").add<Camera>();
        cam.setBackgroundColor(Color::hex(0x10222e));
    }
    static RenderSettings settings() {
        RenderSettings s;
        s.backend = RenderBackend::Headless;
        s.width = 1280;
        s.height = 720;
        return s;
    }
    void step() {
        runtime.step();
        render.finish();
    }
};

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
}

void BM_LoadingScreenFrame(benchmark::State& state) {
    Frame frame;
    buildLoadingScreen();
    frame.step(); // glyphs and textures are made in the first frame
    for (auto _ : state)
        frame.step();
}

BENCHMARK(BM_ClearOnlyFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadingScreenFrame)->Unit(benchmark::kMicrosecond);

// Keeps each benchmark's time: the median when repeated, else the single run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> times;
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
            if (run.aggregate_name.empty() || run.aggregate_name == "median")
                times[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double clear = reporter.times["BM_ClearOnlyFrame"];
    const double loading = reporter.times["BM_LoadingScreenFrame"];
    if (clear > 0 && loading > 0)
        std::printf(
            "loading-screen frame / clear-only frame at 1280x720: %.2f (%.0f us vs %.0f us)\n",
            loading / clear, loading, clear);
    benchmark::Shutdown();
}
