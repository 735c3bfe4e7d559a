/*
 * Rates pictures built in code, each with one known flaw or none, and checks both the score and
 * the reasons given for it. Scores are compared with loose bounds and reasons by a fragment of
 * their text, so small changes of weights or wording do not break the tests.
 */
#include "Pages.h"

#include "engine/tracking/MarkerRating.h"

#include <gtest/gtest.h>

using namespace tracking_test;

namespace {

bool mentions(const MarkerRating& r, const std::string& what) {
    for (const auto& s : r.reasons)
        if (s.find(what) != std::string::npos) return true;
    return false;
}

RgbImage tiled(int w, int h, int tile) {
    // A small motif repeated over the page, as wallpaper or a checked cloth.
    RgbImage motif = drawSampleMarker(5, tile, tile);
    // The remainder picks the motif's pixel: with tiles of 80, column 170 shows motif column 10.
    RgbImage out{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 3)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                out.pixels[(std::size_t(y) * w + x) * 3 + c] =
                    motif.pixels[(std::size_t(y % tile) * tile + x % tile) * 3 + c];
    return out;
}

} // namespace

TEST(MarkerRating, GoodFlatAndRepetitiveImages) {
    for (int seed : {0, 1, 2}) {
        MarkerRating good = rateMarker(marker(seed));
        EXPECT_GE(good.score, 70) << "seed " << seed;
        // The message is evaluated only if the check fails, and then there is a first reason, so
        // front() is never called on an empty list.
        EXPECT_TRUE(good.reasons.empty()) << good.reasons.front();
    }

    RgbImage flat{400, 300, std::vector<std::uint8_t>(400 * 300 * 3, 200)};
    MarkerRating f = rateMarker(flat);
    EXPECT_LT(f.score, 10);
    EXPECT_TRUE(mentions(f, "few features"));
    EXPECT_TRUE(mentions(f, "low contrast"));

    // 480x640 in tiles of 80 is 6 by 8, or 48 copies. The motif has features enough, so repetition
    // has to be the complaint, not their number.
    MarkerRating rep = rateMarker(tiled(480, 640, 80));
    EXPECT_LT(rep.score, 40);
    EXPECT_TRUE(mentions(rep, "repeated texture"));
    EXPECT_FALSE(mentions(rep, "few features"));
}

// The parity of column plus row picks the shade: with squares of 40, pixel (50, 10) is in column
// 1, row 0, an odd sum, and gets 235.
RgbImage checkerboard(int w, int h, int square) {
    RgbImage out{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 3)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                out.pixels[(std::size_t(y) * w + x) * 3 + c] =
                    (x / square + y / square) % 2 ? 235 : 20;
    return out;
}

// A checkerboard has strong, well spread corners in plenty, and is never found: every corner
// looks like every other. Fine or coarse, it rates low and says why; pictures that only have
// some regular parts (sample pages, photo-like pictures) do not.
TEST(MarkerRating, CheckerboardsRateLowAsARegularPattern) {
    // From 24 by 32 squares down to 4 by 5 and a third, so the last row may be cut.
    for (int square : {20, 40, 80, 120}) {
        MarkerRating r = rateMarker(checkerboard(480, 640, square));
        EXPECT_LT(r.score, 40) << "squares of " << square << " px";
        EXPECT_TRUE(mentions(r, "regular pattern")) << "squares of " << square << " px";
    }
    for (std::uint32_t seed = 0; seed < 20; ++seed) {
        EXPECT_FALSE(mentions(rateMarker(drawSampleMarker(seed)), "regular pattern")) << seed;
        EXPECT_FALSE(mentions(rateMarker(drawSamplePhoto(seed)), "regular pattern")) << seed;
    }
}

TEST(MarkerRating, ImageFeaturesInOneCornerAreReportedAsPoorlySpread) {
    RgbImage img{480, 640, std::vector<std::uint8_t>(480 * 640 * 3, 230)};
    const RgbImage& m = marker(3);
    // Shrinks the marker by taking each third pixel into the top-left 150x200, about a tenth of
    // the page. The reads go up to column 447 and row 597, so the marker must be at least 448x598.
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 150; ++x)
            for (int c = 0; c < 3; ++c)
                img.pixels[(std::size_t(y) * 480 + x) * 3 + c] =
                    m.pixels[(std::size_t(y * 3) * m.width + x * 3) * 3 + c];
    MarkerRating r = rateMarker(img);
    EXPECT_TRUE(mentions(r, "cover only"));
    EXPECT_LT(r.score, rateMarker(m).score);
}

TEST(MarkerRating, UndecodableFileScoresZero) {
    TempDir dir;
    // The file was never written; the failure comes back as a rating with a reason.
    MarkerRating r = rateMarkerFile(dir / "none.jpg");
    EXPECT_EQ(r.score, 0);
    EXPECT_TRUE(mentions(r, "does not decode"));
}
