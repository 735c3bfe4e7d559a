/*
 * Rates how well a picture would serve as a marker, from 0 to 100, with a reason in words for each
 * weak point. It works on a gray copy and measures contrast, the number and spread of ORB
 * features, how many of them look alike and how strongly the whole picture repeats. The first
 * three add up to a base score, and the worse of the last two scales it down. An image that is
 * empty or does not decode comes back as a rating that carries just the reason.
 */
#include "engine/tracking/detail/Cv.h"
#include "engine/tracking/vision/Vision.h"

#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace engine::tracking::vision {

namespace {

std::string format(const char* f, double v) {
    char buf[128];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}

// How strongly the picture repeats itself: the highest peak of the autocorrelation of its fine
// detail away from the centre (1 for a checkerboard or a tiled motif). Its features look alike
// to the matcher however many there are. Sample pages reach 0.42, photo-like pictures 0.6.
double periodicity(const cv::Mat& gray) {
    const int n = 128;
    cv::Mat f, blur;
    cv::resize(gray, f, cv::Size(n, n), 0, 0, cv::INTER_AREA);
    f.convertTo(f, CV_32F);
    cv::GaussianBlur(f, blur, cv::Size(), 3.0);
    f -= blur;
    cv::Mat spectrum, ac;
    cv::dft(f, spectrum, cv::DFT_COMPLEX_OUTPUT);
    // Multiplying the spectrum by its own conjugate and transforming back gives the circular
    // autocorrelation, whose largest value is at (0, 0); dividing by that puts the peaks on a
    // scale up to 1. A flat picture has zero there and returns 0.
    cv::mulSpectrums(spectrum, spectrum, spectrum, 0, true);
    cv::dft(spectrum, ac, cv::DFT_INVERSE | cv::DFT_REAL_OUTPUT | cv::DFT_SCALE);
    const float zero = ac.at<float>(0, 0);
    if (!(zero > 0)) return 0;
    double best = 0;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // Shifts wrap around, so column 120 of 128 is a shift of 8.
            const int dx = std::min(x, n - x), dy = std::min(y, n - y);
            if (dx * dx + dy * dy < 16) continue; // the central peak's own width
            best = std::max(best, double(ac.at<float>(y, x) / zero));
        }
    return best;
}

MarkerRating rate(const cv::Mat& input) {
    MarkerRating r;
    cv::Mat gray = input;
    const double f = 480.0 / std::max(input.cols, input.rows);
    if (f < 1) cv::resize(input, gray, cv::Size(), f, f, cv::INTER_AREA);

    cv::Scalar mean, sd;
    cv::meanStdDev(gray, mean, sd);
    r.contrast = float(sd[0]);

    auto orb = cv::ORB::create(500, 1.25f, 4, 19, 0, 2, cv::ORB::HARRIS_SCORE, 31, 20);
    std::vector<cv::KeyPoint> kps;
    cv::Mat desc;
    orb->detectAndCompute(gray, cv::noArray(), kps, desc);
    r.features = int(kps.size());

    const int cells = 6;
    std::vector<int> grid(cells * cells, 0);
    for (const auto& k : kps)
        ++grid[std::min(cells - 1, int(k.pt.y * cells / gray.rows)) * cells +
               std::min(cells - 1, int(k.pt.x * cells / gray.cols))];
    // With 18 of the 36 cells holding three features or more, spread is 0.5.
    r.spread = float(std::count_if(grid.begin(), grid.end(), [](int n) { return n >= 3; })) /
               float(grid.size());

    // A feature repeats when another one at least a window away looks nearly the same.
    int repeated = 0;
    for (int i = 0; i < desc.rows; ++i) {
        for (int j = 0; j < desc.rows; ++j) {
            if (i == j || cv::norm(kps[i].pt - kps[j].pt) < 12) continue;
            if (cv::norm(desc.row(i), desc.row(j), cv::NORM_HAMMING) < 40) {
                ++repeated;
                break;
            }
        }
    }
    r.repetition = desc.rows > 0 ? float(repeated) / float(desc.rows) : 0.f;

    const double fFeatures = std::min(1.0, r.features / 300.0);
    const double fSpread = std::min(1.0, r.spread / 0.8);
    const double fContrast = std::min(1.0, r.contrast / 40.0);
    // The first tenth of look-alikes costs nothing: a repetition of 0.3 gives 1 - 1.5 * 0.2 = 0.7.
    const double fUnique = std::clamp(1.0 - 1.5 * std::max(0.0, r.repetition - 0.1), 0.0, 1.0);
    r.periodicity = float(periodicity(gray));
    // Stays at 1 up to a periodicity of 0.70 and falls to 0 at 0.95.
    const double fAperiodic = std::clamp((0.95 - r.periodicity) / 0.25, 0.0, 1.0);
    // The weights sum to 1. With 150 features, spread 0.4 and contrast 20 each factor is 0.5, so
    // the base is 50; a fUnique of 0.7 brings it to 35.
    double score =
        100 * (0.45 * fFeatures + 0.3 * fSpread + 0.25 * fContrast) * std::min(fUnique, fAperiodic);
    // Below 30 features the score shrinks once more, by half at 15.
    if (r.features < 30) score *= r.features / 30.0;
    r.score = std::clamp(int(std::lround(score)), 0, 100);

    // In measured values the limits here are fewer than 180 features, spread under 0.48,
    // repetition over 0.3, periodicity over 0.775 and contrast under 24.
    if (fFeatures < 0.6) r.reasons.push_back(format("few features (%.0f)", r.features));
    if (fSpread < 0.6)
        r.reasons.push_back(format("features cover only %.0f%% of the image", 100 * r.spread));
    if (fUnique < 0.7)
        r.reasons.push_back(
            format("repeated texture (%.0f%% of the features look alike)", 100 * r.repetition));
    if (fAperiodic < 0.7)
        r.reasons.push_back(format(
            "a regular pattern that repeats itself (%.2f), as a checkerboard", r.periodicity));
    if (fContrast < 0.6) r.reasons.push_back(format("low contrast (%.1f)", r.contrast));
    return r;
}

} // namespace

MarkerRating rateMarker(const RgbImage& image) {
    if (image.empty()) {
        MarkerRating r;
        r.reasons.push_back("empty image");
        return r;
    }
    return rate(detail::toGray(image));
}

MarkerRating rateMarkerFile(const std::string& path) {
    auto image = readImageFile(path);
    if (!image) {
        MarkerRating r;
        r.reasons.push_back("does not decode");
        return r;
    }
    return vision::rateMarker(*image);
}

} // namespace engine::tracking::vision
