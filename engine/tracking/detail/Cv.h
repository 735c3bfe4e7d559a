#pragma once
// OpenCV views of the public picture types. Private to engine/tracking.
#include "engine/tracking/Image.h"

#include <opencv2/core.hpp>

namespace engine::tracking::detail {

// A read-only view; valid while the image lives.
inline cv::Mat view(const RgbImage& image) {
    return cv::Mat(image.height, image.width, CV_8UC3,
                   const_cast<std::uint8_t*>(image.pixels.data()));
}
RgbImage fromBgr(const cv::Mat& bgr);
RgbImage fromGray(const cv::Mat& gray);
cv::Mat toGray(const RgbImage& image);
cv::Mat toBgr(const RgbImage& image);

} // namespace engine::tracking::detail
