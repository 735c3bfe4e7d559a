#pragma once
// Image files for the tracker, read and written with stb_image and libjpeg rather than OpenCV's
// codec module (which brings GDAL, the video stacks and a hundred libraries with it). Private to
// engine/tracking.
#include <opencv2/core.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace engine::tracking::detail {

// channels 1: gray; 3: BGR (OpenCV's order). Empty when the bytes are no image.
cv::Mat decodeImage(std::span<const std::uint8_t> bytes, int channels);
cv::Mat readImage(const std::string& path, int channels);
// Gray at 1/denominator of the size (1, 2, 4 or 8, rounded up). A JPEG is scaled inside the
// decoder, so a huge print file never exists at full size in memory.
cv::Mat decodeGrayReduced(std::span<const std::uint8_t> bytes, int denominator);
// The same for gray (1) or BGR (3).
cv::Mat decodeReduced(std::span<const std::uint8_t> bytes, int channels, int denominator);
// Width and height without decoding; false when the bytes are no image.
bool imageSize(std::span<const std::uint8_t> bytes, int& width, int& height);
// Gray or BGR in; empty out when it cannot be encoded.
std::vector<std::uint8_t> encodePng(const cv::Mat& image);
std::vector<std::uint8_t> encodeJpeg(const cv::Mat& image, int quality);
// PNG or JPEG by the path's extension (.png, .jpg, .jpeg).
bool writeImage(const std::string& path, const cv::Mat& image);

} // namespace engine::tracking::detail
