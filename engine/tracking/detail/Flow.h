#pragma once
// Frame-to-frame flow: carries a tracked page from the previous frame to this one.
#include "engine/tracking/detail/Geometry.h"

namespace engine::tracking::detail {

// The half-size frame's pyramid for the flow, built once per frame and shared by every page.
std::vector<cv::Mat> flowPyramid(const cv::Mat& gray);

// Carries the track from the previous frame with pyramidal optical flow on half-size pyramids,
// starting from `guess` (the motion so far continued); a prediction for refine(). H and guess are
// in full frame px. `depth`: pyramid levels above the half-size frame (each doubles the reach).
// `agreement`: the share of the page's points in view that the homography carries within 3 px.
std::optional<cv::Matx33d> trackFrameToFrame(const PreparedTarget& t, const cv::Matx33d& H,
                                             const cv::Matx33d& guess,
                                             const std::vector<cv::Mat>& prev,
                                             const std::vector<cv::Mat>& cur, int depth = 2,
                                             double* agreement = nullptr);

} // namespace engine::tracking::detail
