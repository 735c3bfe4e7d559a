#pragma once
// The tracker's vision steps. Homographies map working marker px to frame px.
#include "engine/tracking/detail/Target.h"

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include <array>
#include <optional>
#include <vector>

namespace engine::tracking::detail {

inline cv::Point2d apply(const cv::Matx33d& H, cv::Point2d p) {
    cv::Vec3d v = H * cv::Vec3d(p.x, p.y, 1);
    return {v[0] / v[2], v[1] / v[2]};
}

// Width and height from a JPEG or PNG header; zero when neither.
cv::Size imageSize(const std::vector<unsigned char>& bytes);

// Sane for a flat page seen by a camera: convex, not mirrored, not tiny, not wildly skewed.
bool plausible(const cv::Matx33d& H, const PreparedTarget& t, cv::Size frame);

// RANSAC on matched keypoints, then the geometric checks.
std::optional<cv::Matx33d> verifiedHomography(const PreparedTarget& t,
                                              const std::vector<cv::Point2f>& marker,
                                              const std::vector<cv::Point2f>& frame,
                                              cv::Size frameSize);

// Carries the track from the previous frame with pyramidal optical flow on half-size pyramids,
// starting from `guess` (the motion so far continued); a prediction for refine(). H and guess are
// in full frame px.
std::optional<cv::Matx33d> trackFrameToFrame(const PreparedTarget& t, const cv::Matx33d& H,
                                             const cv::Matx33d& guess,
                                             const std::vector<cv::Mat>& prev,
                                             const std::vector<cv::Mat>& cur);

// Re-aligns against a copy of the marker image warped by H (brightness matched), so the track
// never drifts away from the printed page. Empty when too little of it agrees.
// `coarse` allows a few pixels of error in H (after detection); otherwise H should be within a
// pixel or so (after frame-to-frame tracking). After detection a near miss (too few points agree
// yet, but enough to bring H closer) starts again from there, at most `pullIn` times.
std::optional<cv::Matx33d> refine(const PreparedTarget& t, const cv::Matx33d& H,
                                  const cv::Mat& gray, bool coarse, int* inliers = nullptr,
                                  int pullIn = 2);

// Pose of the marker (engine conventions, see Tracker.h) from its four frame corners.
void planarPose(const std::array<cv::Point2d, 4>& corners, double imageWidth, double imageHeight,
                float scale, const cv::Matx33d& K, glm::vec3& position, glm::quat& rotation);

} // namespace engine::tracking::detail
