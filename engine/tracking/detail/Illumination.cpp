#include "engine/tracking/detail/Illumination.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace engine::tracking::detail {

namespace {

// The median of |a - b| over horizontal pixel pairs `lag` apart, on a sparse grid, clipped pixels
// left out.
double medianStep(const cv::Mat& gray, int lag) {
    int histogram[256] = {};
    int n = 0;
    for (int y = 1; y < gray.rows - 1; y += 3) {
        const unsigned char* p = gray.ptr(y);
        for (int x = 1; x + lag < gray.cols; x += 3)
            if (p[x] > 2 && p[x] < 253) {
                ++histogram[std::abs(int(p[x]) - int(p[x + lag]))];
                ++n;
            }
    }
    if (n < 64) return 0;
    int below = 0, median = 0;
    while (median < 255 && below + histogram[median] <= n / 2)
        below += histogram[median++];
    return median;
}

} // namespace

double noiseLevel(const cv::Mat& gray) {
    // Where the picture is flat, the median of |a - b| of neighbours is sqrt(2) * 0.6745 sigma.
    // Sensor noise is the same one pixel or two apart; the steps of a texture that fills the frame
    // (grass, gravel: twice as large 2 px apart) grow with the distance. For such a frame the
    // steps are extrapolated from 1 and 2 px apart to 0 px, where the texture's fall away.
    const double one = medianStep(gray, 1), two = medianStep(gray, 2);
    const double step = two <= 1.3 * one ? one : std::max(0.0, 2 * one - two);
    return step / (0.6745 * std::sqrt(2.0));
}

namespace {

// How much a JPEG's 8x8 blocks show: 1 for a frame without, 2.5-8 at quality 30 and below.
double blockiness(const cv::Mat& gray) {
    // Steps across the 8-px block borders against steps inside the blocks.
    double across = 0, inside = 0;
    int nA = 0, nI = 0;
    for (int y = 0; y < gray.rows; y += 4) {
        const unsigned char* p = gray.ptr(y);
        for (int x = 1; x < gray.cols; ++x) {
            const int d = std::abs(int(p[x]) - int(p[x - 1]));
            if (d > 24) continue; // an edge of the print, not of a block
            if (x % 8 == 0)
                across += d, ++nA;
            else
                inside += d, ++nI;
        }
    }
    if (nA == 0 || nI == 0 || inside <= 0) return 1;
    return (across / nA) / (inside / nI);
}

} // namespace

cv::Mat searchView(const cv::Mat& gray) {
    const double noise = noiseLevel(gray);
    cv::Mat out = gray; // shared until changed: the caller's frame is never written
    if (noise <= 3 && blockiness(gray) > 2) {
        // A heavy JPEG: the steps at its 8-px block borders are corners to FAST. A light blur
        // takes them (sigma 1.2 and more took the dim page's print with them).
        out = cv::Mat();
        cv::GaussianBlur(gray, out, cv::Size(), 0.8);
    } else if (noise > 3) {
        out = cv::Mat();
        // FAST compares single pixels: against noise of a few grey levels most of its corners
        // are the noise's. Smoothing over a radius that grows with the noise brings the print's
        // own corners back on top.
        cv::GaussianBlur(gray, out, cv::Size(), std::clamp(noise / 5.0, 0.8, 2.0));
    }
    cv::Scalar mean, dev;
    cv::meanStdDev(out, mean, dev);
    // (Stretching frames with glare too found a page clipped half white 4 frames earlier, but
    // white paper in bright light clips as well, and a busy table's search frames ran twice.)
    if (noise > 3 || dev[0] < 20) {
        // Poor light or a pale print: the print's contrast stretched tile by tile (limited, so
        // that flat table and noise are not blown up).
        // (Clip 4 or 16x16 tiles: better at x0.15 light, lost the x0.08 page or the JPEG one.)
        thread_local cv::Ptr<cv::CLAHE> clahe = cv::createCLAHE(2.5, cv::Size(8, 8));
        cv::Mat stretched;
        clahe->apply(out, stretched);
        out = stretched;
    }
    return out;
}

cv::Mat searchMask(const cv::Mat& gray) {
    cv::Mat clipped = clippedMask(gray, 0);
    // A few clipped pixels (a white paper edge, a highlight) take nothing away.
    if (cv::countNonZero(clipped) < 0.01 * double(gray.total())) return {};
    // A square grows the region as well as a disc here and costs a fraction of it.
    cv::dilate(clipped, clipped, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(9, 9)));
    cv::Mat keep;
    cv::bitwise_not(clipped, keep);
    return keep;
}

cv::Mat localContrast(const cv::Mat& gray, double sigma) {
    cv::Mat f, mean, sq, out;
    gray.convertTo(f, CV_32F);
    cv::GaussianBlur(f, mean, cv::Size(), sigma);
    cv::Mat d = f - mean;
    cv::GaussianBlur(d.mul(d), sq, cv::Size(), sigma);
    cv::sqrt(sq, sq);
    // The floor keeps flat regions (paper, clipped glare) flat instead of amplifying noise.
    cv::divide(d, sq + 6.0, d);
    d.convertTo(out, CV_8U, 48, 128);
    return out;
}

cv::Mat clippedMask(const cv::Mat& gray, int grow, int margin) {
    cv::Mat mask;
    cv::compare(gray, 255 - margin, mask, cv::CMP_GE);
    if (grow > 0 && cv::countNonZero(mask) > 0)
        cv::dilate(
            mask, mask,
            cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * grow + 1, 2 * grow + 1)));
    return mask;
}

} // namespace engine::tracking::detail
