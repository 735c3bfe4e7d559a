/*
 * Converts between OpenCV matrices and RgbImage, and reads and writes image files on top of that.
 * Colour matrices are in BGR order and RgbImage in RGB, so the conversions swap channels. The
 * readers report failure as an empty optional, the writer as false.
 */
#include "engine/tracking/detail/Cv.h"
#include "engine/tracking/detail/Target.h"
#include "engine/tracking/vision/Vision.h"

#include "engine/tracking/detail/Codec.h"
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

namespace engine::tracking {

namespace detail {

RgbImage fromBgr(const cv::Mat& bgr) {
    RgbImage out;
    out.width = bgr.cols;
    out.height = bgr.rows;
    out.pixels.resize(static_cast<std::size_t>(bgr.cols) * bgr.rows * 3);
    // A view over out.pixels with the size and type that cvtColor produces, so the result lands
    // straight in the vector. The input must be 8-bit: for another depth cvtColor would allocate a
    // buffer of its own.
    cv::Mat dst(bgr.rows, bgr.cols, CV_8UC3, out.pixels.data());
    if (bgr.channels() == 1)
        cv::cvtColor(bgr, dst, cv::COLOR_GRAY2RGB);
    else
        cv::cvtColor(bgr, dst, cv::COLOR_BGR2RGB);
    return out;
}

RgbImage fromGray(const cv::Mat& gray) {
    return fromBgr(gray);
}

cv::Mat toGray(const RgbImage& image) {
    cv::Mat gray;
    cv::cvtColor(view(image), gray, cv::COLOR_RGB2GRAY);
    return gray;
}

cv::Mat toBgr(const RgbImage& image) {
    cv::Mat bgr;
    cv::cvtColor(view(image), bgr, cv::COLOR_RGB2BGR);
    return bgr;
}

} // namespace detail

namespace vision {

std::optional<RgbImage> readImageFile(const std::string& path) {
    cv::Mat bgr = detail::readImage(path, 3);
    if (bgr.empty()) return std::nullopt;
    return detail::fromBgr(bgr);
}

std::optional<RgbImage> readImageFile(const std::string& path, int maxSide) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), {}};
    const cv::Size size = detail::imageSize(bytes);
    const int longSide = std::max(size.width, size.height);
    int denominator = 1;
    // Picks the largest reduction, up to 8, that still leaves the long side at least maxSide: 5000
    // px with maxSide 1000 gives 4, so about 1250 px remain and the resize below does the rest. An
    // unknown size is zero and, for a positive maxSide, means no reduction.
    while (denominator < 8 && longSide >= maxSide * denominator * 2)
        denominator *= 2;
    cv::Mat bgr = detail::decodeReduced(bytes, 3, denominator);
    bytes = {};
    if (bgr.empty()) return std::nullopt;
    if (const int side = std::max(bgr.cols, bgr.rows); side > maxSide) {
        const double f = double(maxSide) / side;
        cv::resize(bgr, bgr, cv::Size(), f, f, cv::INTER_AREA);
    }
    return detail::fromBgr(bgr);
}

bool writeImageFile(const std::string& path, const RgbImage& image) {
    if (image.empty()) return false;
    try {
        return detail::writeImage(path, detail::toBgr(image));
    } catch (const cv::Exception&) {
        return false;
    }
}

} // namespace vision

} // namespace engine::tracking
