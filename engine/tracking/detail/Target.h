#pragma once
// A prepared target: the marker image at its working size with its features.
#include <opencv2/core.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace engine::tracking::detail {

inline constexpr int WorkingSize = 640; // long side, px
inline constexpr int MinimumSize = 64;  // shorter side below this is too small to track
inline constexpr int MinimumFeatures = 12;

struct PreparedTarget {
    std::string name;
    float scale = 1;
    int imageWidth = 0, imageHeight = 0; // the original image
    cv::Size working;                    // the working image's size
    // The working image, or empty once packed: then `packed` holds it as PNG and image() decodes
    // it on demand (a large set would otherwise hold every image).
    cv::Mat gray;
    std::vector<unsigned char> packed;
    std::uint64_t packId = 0;
    std::vector<cv::KeyPoint> keypoints;
    cv::Mat descriptors; // one 32-byte row per keypoint
    std::vector<cv::Point2f> trackPoints;
    cv::Mat look; // the working image at 32x32, zero mean and unit length (CV_32F); see lookAlike

    // Fills `look` from `gray`.
    void makeLook();
    // The working image, decoded again when packed: the last few decoded stay at hand, so the
    // targets tracked and searched for decode once. Any thread.
    cv::Mat image() const;
    // Keeps the working image only as `png` (its PNG encoding).
    void pack(std::vector<unsigned char> png);

    // Working px -> original image px (pixel centres at integers in both).
    cv::Matx33d toImage() const;
};

// The same picture, or a copy of it (grey, re-encoded, resized): the search cannot tell them apart,
// as each one's features match the other's as well as its own.
bool lookAlike(const PreparedTarget& a, const PreparedTarget& b);

// Width and height from a JPEG or PNG header; zero when neither.
cv::Size imageSize(const std::vector<unsigned char>& bytes);
// Reduces at decode time when the file is large, so a 12000x9000 JPEG costs little.
cv::Mat decodeForWorking(const std::vector<unsigned char>& bytes);
// Empty with `why` set when it cannot be tracked.
std::optional<PreparedTarget> prepare(const cv::Mat& image, int originalWidth, int originalHeight,
                                      std::string* why);
// Reads, decodes (reduced when large) and prepares a JPEG or PNG file.
std::optional<PreparedTarget> prepareFile(const std::string& path, std::string* why);

} // namespace engine::tracking::detail
