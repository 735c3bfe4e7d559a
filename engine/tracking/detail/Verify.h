#pragma once
// Verification: whether a homography is a sane view of a flat page, the RANSAC check of a search
// candidate's matches, and the re-alignment against the warped marker image that every find and
// every tracked frame passes.
#include "engine/tracking/detail/Geometry.h"

namespace engine::tracking::detail {

// Sane for a flat page seen by a camera: convex, not mirrored, not tiny, not wildly skewed.
bool plausible(const cv::Matx33d& H, const PreparedTarget& t, cv::Size frame);

// RANSAC on matched keypoints, then the geometric checks.
std::optional<cv::Matx33d> verifiedHomography(const PreparedTarget& t,
                                              const std::vector<cv::Point2f>& marker,
                                              const std::vector<cv::Point2f>& frame,
                                              cv::Size frameSize);

// Re-aligns against a copy of the marker image warped by H (brightness matched), so the track
// never drifts away from the printed page. Empty when too little of it agrees.
// `coarse` allows a few pixels of error in H (after detection); otherwise H should be within a
// pixel or so (after frame-to-frame tracking). After detection a near miss (too few points agree
// yet, but enough to bring H closer) starts again from there, at most `pullIn` times.
// `agreement`: the share of the page's points in view that agree, for telling apart two pages
// found in one place (pages of one product line share most of their print). `smear`: the page's
// motion blur in this frame (frame px, along the motion); the marker is blurred alike before it is
// aligned, as a sharp marker against a smeared page agrees nowhere.
std::optional<cv::Matx33d> refine(const PreparedTarget& t, const cv::Matx33d& H,
                                  const cv::Mat& gray, bool coarse, int* inliers = nullptr,
                                  int pullIn = 2, double* agreement = nullptr,
                                  cv::Point2d smear = {});

// The share of the page's area in `a` that `b` covers too (both convex quads).
double overlap(const std::vector<cv::Point2f>& a, const std::vector<cv::Point2f>& b);

} // namespace engine::tracking::detail
