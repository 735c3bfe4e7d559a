// What the search and the re-alignment see of frames spoiled by noise and glare.
#include "engine/tracking/detail/Illumination.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

using namespace engine::tracking::detail;

namespace {

// A print-like picture: flat regions and sharp edges, as most of a frame is.
cv::Mat picture() {
    cv::Mat g(360, 640, CV_8U, cv::Scalar(190));
    cv::RNG rng(3);
    for (int i = 0; i < 40; ++i)
        cv::rectangle(g,
                      cv::Rect(rng.uniform(0, 600), rng.uniform(0, 320), rng.uniform(10, 80),
                               rng.uniform(10, 60)),
                      cv::Scalar(rng.uniform(0, 2) ? rng.uniform(10, 60) : rng.uniform(100, 240)),
                      cv::FILLED);
    return g;
}

cv::Mat withNoise(const cv::Mat& g, double sigma) {
    cv::Mat n(g.size(), CV_16S), out;
    cv::RNG(9).fill(n, cv::RNG::NORMAL, 0, sigma);
    g.convertTo(out, CV_16S);
    out += n;
    out.convertTo(out, CV_8U);
    return out;
}

} // namespace

// The noise estimate follows the camera's noise and is not fooled by the print's edges.
TEST(Illumination, NoiseLevelFollowsTheCamerasNoise) {
    const cv::Mat clean = picture();
    EXPECT_LT(noiseLevel(clean), 0.5);
    for (double sigma : {2.0, 5.0, 12.0}) {
        SCOPED_TRACE(sigma);
        EXPECT_NEAR(noiseLevel(withNoise(clean, sigma)), sigma, 0.25 * sigma);
    }
}

// A texture over the whole frame (grass, gravel: steps between most neighbours, larger two
// pixels apart) is no noise: it is searched as it came, at the cost of one detection.
TEST(Illumination, AFrameFilledWithTextureIsNotNoisy) {
    cv::Mat coarse(90, 160, CV_8U), texture;
    cv::RNG(5).fill(coarse, cv::RNG::UNIFORM, 30, 220);
    cv::resize(coarse, texture, cv::Size(640, 360), 0, 0, cv::INTER_CUBIC);
    EXPECT_LT(noiseLevel(texture), 3);
    EXPECT_EQ(searchView(texture).data, texture.data);
    EXPECT_NEAR(noiseLevel(withNoise(picture(), 8)), 8, 2);
}

// A clean, contrasty frame is searched as it came; a noisy or flat one through a smoothed,
// stretched copy, and the frame itself is never written.
TEST(Illumination, SearchViewChangesOnlyPoorFramesAndNeverTheFrame) {
    const cv::Mat clean = picture();
    cv::Scalar m0, d0, m1, d1;
    cv::meanStdDev(clean, m0, d0);
    ASSERT_GT(d0[0], 40);
    EXPECT_EQ(searchView(clean).data, clean.data);

    const cv::Mat noisy = withNoise(clean, 10);
    const cv::Mat before = noisy.clone();
    const cv::Mat view = searchView(noisy);
    EXPECT_NE(view.data, noisy.data);
    EXPECT_EQ(cv::norm(noisy, before, cv::NORM_INF), 0);
    EXPECT_LT(noiseLevel(view), noiseLevel(noisy));

    cv::Mat flat;
    clean.convertTo(flat, CV_8U, 0.2, 100); // grey levels 102..150, a little camera noise
    flat = withNoise(flat, 1.5);
    cv::meanStdDev(flat, m0, d0);
    cv::meanStdDev(searchView(flat), m1, d1);
    EXPECT_GT(d1[0], 1.5 * d0[0]);
}

// Clipped glare: the search takes no features in or around it; a few white pixels (a paper
// edge) take nothing away.
TEST(Illumination, SearchMaskLeavesOutClippedGlare) {
    cv::Mat g = picture();
    EXPECT_TRUE(searchMask(g).empty());
    g.at<unsigned char>(10, 10) = 255;
    EXPECT_TRUE(searchMask(g).empty());
    cv::circle(g, cv::Point(300, 180), 40, cv::Scalar(255), cv::FILLED);
    const cv::Mat keep = searchMask(g);
    ASSERT_FALSE(keep.empty());
    EXPECT_EQ(keep.at<unsigned char>(180, 300), 0);
    EXPECT_EQ(keep.at<unsigned char>(180, 300 + 42), 0); // its rim too
    EXPECT_EQ(keep.at<unsigned char>(180, 300 + 60), 255);
}

// Light falling off across the page leaves the normalised print the same on both sides.
TEST(Illumination, LocalContrastFlattensAGradient) {
    const cv::Mat g = picture();
    cv::Mat lit(g.size(), CV_8U);
    for (int y = 0; y < g.rows; ++y)
        for (int x = 0; x < g.cols; ++x)
            lit.at<unsigned char>(y, x) =
                cv::saturate_cast<unsigned char>(g.at<unsigned char>(y, x) * (0.3 + x / 640.0));
    const cv::Mat a = localContrast(g, 6), b = localContrast(lit, 6);
    const cv::Rect left(40, 40, 200, 280), right(400, 40, 200, 280);
    // Raw, the two halves differ by the light; normalised, by little more than rounding.
    EXPECT_GT(cv::norm(g(left), lit(left), cv::NORM_L1) / left.area(), 30);
    EXPECT_LT(cv::norm(a(left), b(left), cv::NORM_L1) / left.area(), 6);
    EXPECT_LT(cv::norm(a(right), b(right), cv::NORM_L1) / right.area(), 6);
}
