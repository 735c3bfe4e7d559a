// The engine's frame read-back for recording: every frame the listed cameras drew arrives, in
// order, a frame or two later, with its own pixels and stamp, without the UI drawn over it.
#include "engine/render/FrameCapture.h"
#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/render/Camera.h"
#include "engine/render/RenderSystem.h"
#include "scenes/Look.h"

#include "engine/media/MediaTools.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>

namespace {

// One delivered frame cut down to what the tests compare: its number and stamp, and two sample
// pixels copied out because the frame's memory is only read inside the handler.
struct Got {
    std::int64_t frame;
    int drawnAt; // frame number when it arrived
    double time;
    mediatest::Rgb lowerLeft, centre;
};

// Camera and renderer stay null until open() has run, so each test calls it first with the backend
// it wants.
struct Frames : ::testing::Test {
    std::unique_ptr<engine::Runtime> rt =
        std::make_unique<engine::Runtime>(std::make_unique<engine::ManualClock>());
    std::unique_ptr<engine::RenderSystem> render;
    engine::Camera* camera = nullptr;
    std::vector<Got> got;

    void open(engine::RenderBackend backend) {
        render = std::make_unique<engine::RenderSystem>(
            engine::RenderSettings{.backend = backend, .width = 64, .height = 48});
        render->attach(*rt);
        rt->scenes().registerScene("S", 0, [this](engine::Scene& s) {
            camera = &s.createObject("Camera").add<engine::Camera>();
            // A white bar over the lower left quarter, drawn by the UI.
            auto& ui = varnelar::look::uiRoot(s.createObject("Ui"), 1);
            varnelar::look::panel(varnelar::look::place(ui, "Bar", {0, 0}, {135, 240}, {540, 960}),
                                  {1, 1, 1, 1});
        });
        rt->scenes().loadSceneNow(0);
        // Each frame clears to its own colour.
        rt->addHook(engine::Stage::Poll, [this] {
            // The colour is computed from the frame number, so a pixel tells which frame it came
            // from and a late or swapped delivery can be recognised.
            auto c = mediatest::indexColour(engine::Time::frameNumber());
            camera->setBackgroundColor({c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1});
        });
    }
    ~Frames() override {
        // The renderer is attached to the runtime and therefore goes first.
        render.reset();
        rt.reset();
    }
    // The handler writes into the fixture, so a capture using it must end before the fixture does.
    // Rows are reached through strideBytes, which allows for padding after each row.
    engine::FrameCapture::Handler collect() {
        return [this](const engine::FrameCapture::Frame& f) {
            auto at = [&](int x, int y) {
                const std::uint8_t* p = f.rgba + y * f.strideBytes + x * 4;
                return mediatest::Rgb{p[0], p[1], p[2]};
            };
            // Rows count from the bottom. The pixel at (2, 2) lies under the white UI bar, so
            // white there would mean the UI was captured. The other is just past the middle, at
            // (37, 29) of 64x48, inside the upper right quarter that a second camera covers in
            // some tests.
            got.push_back({f.frame, engine::Time::frameNumber(), f.time, at(2, 2),
                           at(f.width / 2 + 5, f.height / 2 + 5)});
        };
    }
};

} // namespace

TEST_F(Frames, EveryDrawnFrameArrivesLateInOrderWithItsOwnPixelsAndNoUi) {
    open(engine::RenderBackend::Headless);
    rt->step();
    int stamps = 0;
    // The stamps run 0.5, 1.0, 1.5 and so on, one per drawn frame. Taken on arrival instead, they
    // would not line up with frames that are delivered late.
    engine::FrameCapture capture({camera}, collect(), [&] { return 0.5 * ++stamps; });
    rt->step(30);
    ASSERT_GE(got.size(), 27u) << "at most three copies wait on the GPU";
    EXPECT_EQ(capture.stats().queued, 30);
    // Hands over the copies still waiting, so that the count below can be exact.
    capture.flush();
    ASSERT_EQ(got.size(), 30u) << "none lost";
    EXPECT_EQ(capture.stats().delivered, 30);
    EXPECT_EQ(capture.pending(), 0);
    for (std::size_t i = 0; i < got.size(); ++i) {
        const Got& g = got[i];
        EXPECT_EQ(g.frame, got[0].frame + std::int64_t(i));
        EXPECT_EQ(g.time, 0.5 * double(i + 1)) << "stamped when drawn";
        const int index = int(g.frame);
        // The colours repeat after 216 frames, so the frame number is compared modulo 216.
        EXPECT_EQ(mediatest::nearestIndex(g.lowerLeft, 2), index % 216) << "not the UI's white";
        EXPECT_EQ(mediatest::nearestIndex(g.centre, 2), index % 216);
        EXPECT_GE(g.drawnAt, g.frame) << "never before it was drawn";
    }
}

TEST_F(Frames, OnlyListedCamerasAreReadAndTheLastOfThemWins) {
    open(engine::RenderBackend::Headless);
    rt->step();
    auto& other = engine::SceneObject::create("Other").add<engine::Camera>();
    other.setDepth(1);
    other.setRect({0.5f, 0.5f, 0.5f, 0.5f}); // the upper right quarter
    other.setBackgroundColor({1, 0, 0, 1});
    {
        // Lists only the second camera, which is then switched off. The first one goes on drawing,
        // and nothing may arrive from it.
        engine::FrameCapture none({&other}, collect());
        other.setEnabled(false);
        rt->step(3);
        none.flush();
        EXPECT_TRUE(got.empty()) << "an unlisted camera drew";
    }
    other.setEnabled(true);
    engine::FrameCapture both({camera, &other}, collect());
    rt->step(3);
    both.flush();
    // Three steps give three frames although two listed cameras drew in each: a frame is handed
    // out once, with the picture after the last of them.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_TRUE(got[0].centre.r == 255 && got[0].centre.g == 0 && got[0].centre.b == 0)
        << "the later camera drew over the centre";
    EXPECT_EQ(mediatest::nearestIndex(got[0].lowerLeft, 2), int(got[0].frame % 216));
}

TEST_F(Frames, TheNullRendererHandsOutTheClearColourInTheSameFrame) {
    open(engine::RenderBackend::Null);
    rt->step();
    engine::FrameCapture capture({camera}, collect());
    rt->step(2);
    // No flush is needed: with this backend each frame has arrived by the end of its own step.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].drawnAt, got[1].frame);
    EXPECT_EQ(mediatest::nearestIndex(got[1].centre, 2), int(got[1].frame % 216));
}

// Frames not wanted are not copied at all; a frame converted on the GPU holds the planes a CPU
// makes from the RGBA copy of the same frame (top row first, Y then U then V, chroma the mean of
// each 2x2 block), so a picture with a corner of its own catches a flip or a misplaced plane.
TEST_F(Frames, OnlyWantedFramesAreCopiedAndTheirPlanesMatchTheRgbaCopy) {
    open(engine::RenderBackend::Headless);
    rt->step();
    auto& other = engine::SceneObject::create("Other").add<engine::Camera>();
    other.setDepth(1);
    other.setRect({0.5f, 0.5f, 0.5f, 0.5f}); // the upper right quarter
    other.setBackgroundColor({1, 0.25f, 0, 1});
    const int w = render->width(), h = render->height();
    std::map<std::int64_t, std::vector<std::uint8_t>> rgba, planes;
    // Two captures watch the same frames. This one keeps every RGBA picture as the reference from
    // which the expected planes are calculated.
    engine::FrameCapture plain({camera, &other}, [&](const engine::FrameCapture::Frame& f) {
        ASSERT_TRUE(f.rgba);
        rgba[f.frame].assign(f.rgba, f.rgba + f.strideBytes * f.height);
    });
    int asked = 0;
    engine::FrameCapture::Options options;
    // Says yes to the first, third and fifth question, so three of the six frames are wanted.
    options.want = [&](double) { return ++asked % 2 == 1; };
    options.yuv420 = engine::FrameCapture::Convert::Always;
    engine::FrameCapture converted(
        {camera, &other},
        [&](const engine::FrameCapture::Frame& f) {
            ASSERT_TRUE(f.yuv420) << "converted";
            ASSERT_EQ(f.width, w);
            // A full-size Y plane and two quarter-size ones: for 64x48 that is 3072 + 768 + 768 =
            // 4608 bytes.
            planes[f.frame].assign(f.yuv420, f.yuv420 + w * h * 3 / 2);
        },
        {}, options);
    rt->step(6);
    plain.flush();
    converted.flush();
    EXPECT_EQ(asked, 6) << "asked once a frame, though two listed cameras drew";
    EXPECT_EQ(converted.stats().drawn, 6);
    EXPECT_EQ(converted.stats().unwanted, 3);
    EXPECT_EQ(converted.stats().queued, 3);
    ASSERT_EQ(planes.size(), 3u);
    for (const auto& [frame, yuv] : planes) {
        ASSERT_TRUE(rgba.count(frame));
        const auto& source = rgba[frame];
        // The RGBA copy starts with the bottom row and the planes with the top one, so y is turned
        // round: y = 0 reads row 47 of 48. Indexing by w relies on rows without padding.
        auto pixel = [&](int x, int y) { // y from the top
            const std::uint8_t* p = &source[((h - 1 - y) * w + x) * 4];
            return std::array<double, 3>{p[0] / 255.0, p[1] / 255.0, p[2] / 255.0};
        };
        // The BT.709 weights; they add up to 1, so white gives 1.
        auto luma = [](const std::array<double, 3>& c) {
            return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
        };
        int worst = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Limited range: black is 16 and white 16 + 219 = 235.
                const double want = 16 + 219 * luma(pixel(x, y));
                worst = std::max(worst, int(std::abs(yuv[y * w + x] - want) + 0.5));
            }
        for (int y = 0; y < h / 2; ++y)
            for (int x = 0; x < w / 2; ++x) {
                // Averages the colour differences of a 2x2 block, hence the division by 4. The
                // divisors, 2 * (1 - 0.0722) and 2 * (1 - 0.2126), bring each difference into -0.5
                // to 0.5, so the stored values run from 16 to 240 around 128.
                double u = 0, v = 0;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx) {
                        const auto c = pixel(2 * x + dx, 2 * y + dy);
                        u += (c[2] - luma(c)) / 1.8556 / 4;
                        v += (c[0] - luma(c)) / 1.5748 / 4;
                    }
                // U follows the Y plane in rows of w / 2, and V starts w * h / 4 bytes after U:
                // offsets 3072 and 3840 here.
                const std::size_t at = std::size_t(w) * h + std::size_t(y) * (w / 2) + x;
                worst = std::max(worst, int(std::abs(yuv[at] - (128 + 224 * u)) + 0.5));
                worst = std::max(worst, int(std::abs(yuv[at + w * h / 4] - (128 + 224 * v)) + 0.5));
            }
        // The differences were rounded to whole steps, so this allows anything below 1.5, enough
        // for rounding on the GPU.
        EXPECT_LE(worst, 1) << "frame " << frame;
        // The red corner is upper right: high V there, low V lower left.
        const std::size_t v0 = std::size_t(w) * h * 5 / 4;
        // The last sample of V's first row. For the colour (1, 0.25, 0) luma is about 0.391, so V
        // is about 128 + 224 * 0.386 = 215.
        EXPECT_GT(yuv[v0 + (w / 2 - 1)], 200) << "upper right, top row first";
        EXPECT_LT(yuv[v0 + (h / 2 - 1) * (w / 2)], 200) << "lower left";
    }
}
