// A 1280x720 camera picture behind the content, new every frame, drawn off-screen at 1280x720:
// handed to the renderer as the frame's own rows (what the AR camera does now) against copying
// it into a bottom-up RGBA texture first (what it did before), beside a frame that only clears.
// Also drawn at 1920x1080, filtered, as the app draws a 720p camera on a 1080p screen, beside a
// clear-only frame of that size. Each frame waits for the GPU. Checks in the pixels that the
// picture was drawn upright.
#include "bench/BenchRatio.h"
#include "engine/core/Runtime.h"
#include "engine/render/Camera.h"
#include "engine/render/RenderSystem.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

using namespace engine;

namespace {

constexpr int W = 1280, H = 720;

// Two pictures in turn, so every frame brings new pixels: top half red, bottom half blue.
std::vector<std::shared_ptr<std::vector<std::uint8_t>>> pictures() {
    std::vector<std::shared_ptr<std::vector<std::uint8_t>>> out;
    for (int k = 0; k < 2; ++k) {
        auto p = std::make_shared<std::vector<std::uint8_t>>(std::size_t(W) * H * 3);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                std::uint8_t* px = p->data() + (std::size_t(y) * W + x) * 3;
                px[0] = y < H / 2 ? 220 : 10;
                px[1] = std::uint8_t(k * 20 + x % 7);
                px[2] = y < H / 2 ? 10 : 220;
            }
        out.push_back(p);
    }
    return out;
}

struct Stage {
    Runtime runtime{std::make_unique<ManualClock>()};
    RenderSystem render;
    Camera* camera = nullptr;
    explicit Stage(int width = W, int height = H)
        : render(RenderSettings{
              .backend = RenderBackend::Headless, .width = width, .height = height}) {
        render.attach(runtime);
        camera = &SceneObject::create("Camera").add<Camera>();
    }
    void frame() {
        runtime.step();
        render.finish();
    }
    // Upright: red at the top of the screen, blue at the bottom (read-back rows run bottom up).
    void checkUpright(const char* what) {
        std::vector<std::uint8_t> top, bottom;
        const int w = render.width(), h = render.height();
        const bool ok = render.readPixels({w / 2, h - 10, 1, 1}, top) &&
                        render.readPixels({w / 2, 10, 1, 1}, bottom);
        bench::check(ok && top[0] > 200 && top[2] < 30 && bottom[0] < 30 && bottom[2] > 200,
                     std::string(what) + ": the picture is not drawn upright");
    }
};

void BM_ClearOnly(benchmark::State& state) {
    Stage stage;
    for (auto _ : state)
        stage.frame();
}

void BM_PictureShared(benchmark::State& state) {
    Stage stage;
    const auto pics = pictures();
    long long n = 0;
    for (auto _ : state) {
        const auto& p = pics[std::size_t(n % 2)];
        stage.camera->setBackgroundPicture({p, p->data(), W, H, n});
        ++n;
        stage.frame();
    }
    stage.checkUpright("shared picture");
}

void BM_ClearOnlyLarger(benchmark::State& state) {
    Stage stage(1920, 1080);
    for (auto _ : state)
        stage.frame();
}

void BM_PictureSharedLarger(benchmark::State& state) {
    Stage stage(1920, 1080);
    const auto pics = pictures();
    long long n = 0;
    for (auto _ : state) {
        const auto& p = pics[std::size_t(n % 2)];
        stage.camera->setBackgroundPicture({p, p->data(), W, H, n});
        ++n;
        stage.frame();
    }
    stage.checkUpright("shared picture at 1920x1080");
}

void BM_PictureCopied(benchmark::State& state) {
    Stage stage;
    const auto pics = pictures();
    auto texture = Texture::create(W, H, PixelFormat::RGBA32, false);
    long long n = 0;
    for (auto _ : state) {
        const std::uint8_t* src = pics[std::size_t(n % 2)]->data();
        std::uint8_t* dst = texture->rawData().data();
        for (int y = 0; y < H; ++y) {
            const std::uint8_t* s = src + std::size_t(y) * W * 3;
            std::uint8_t* d = dst + std::size_t(H - 1 - y) * W * 4;
            for (int x = 0; x < W; ++x, s += 3, d += 4) {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
                d[3] = 255;
            }
        }
        texture->apply();
        stage.camera->setBackgroundTexture(texture);
        ++n;
        stage.frame();
    }
    stage.checkUpright("copied picture");
}

} // namespace

BENCHMARK(BM_ClearOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PictureShared)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PictureCopied)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClearOnlyLarger)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PictureSharedLarger)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return bench::runAll(argc, argv, [](const bench::RatioReporter& r) {
        bench::printRatio(r, "camera picture frame, shared rows / clear-only frame (ms)",
                          "BM_PictureShared", "BM_ClearOnly");
        bench::printRatio(r, "camera picture frame, shared rows / copied into a texture (ms)",
                          "BM_PictureShared", "BM_PictureCopied");
        bench::printRatio(r, "camera picture drawn filtered at 1920x1080 / clear-only frame (ms)",
                          "BM_PictureSharedLarger", "BM_ClearOnlyLarger");
    });
}
