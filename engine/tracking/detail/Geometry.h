#pragma once
// Homography helpers shared by the vision steps. Homographies map working marker px to frame px.
#include "engine/tracking/detail/Target.h"

#include <array>
#include <optional>
#include <vector>

namespace engine::tracking::detail {

inline cv::Point2d apply(const cv::Matx33d& H, cv::Point2d p) {
    cv::Vec3d v = H * cv::Vec3d(p.x, p.y, 1);
    return {v[0] / v[2], v[1] / v[2]};
}

// The working image's outer corners under H: top-left, top-right, bottom-right, bottom-left.
std::array<cv::Point2d, 4> quadOf(const cv::Matx33d& H, const PreparedTarget& t);

// Least-squares homography (normalised DLT) from the points whose `keep` is set, or all.
std::optional<cv::Matx33d> leastSquares(const std::vector<cv::Point2f>& src,
                                        const std::vector<cv::Point2f>& dst,
                                        const std::vector<unsigned char>* keep);

// A homography from point pairs that are mostly right (flow from a close prediction): least
// squares, then again over the points within `threshold` px of it; RANSAC only when many are off.
std::optional<cv::Matx33d> fitHomography(const std::vector<cv::Point2f>& src,
                                         const std::vector<cv::Point2f>& dst, double threshold,
                                         int iterations, int* inliersOut);

} // namespace engine::tracking::detail
