#pragma once
// Pose: the marker image's outer corners in the frame, the jitter filter on them and the marker's
// pose in camera space from its four corners.
#include "engine/tracking/detail/Geometry.h"

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

namespace engine::tracking::detail {

// The original image's outer corners (pixel edges) in frame px under H (working px -> frame px).
std::array<cv::Point2d, 4> imageCorners(const PreparedTarget& t, const cv::Matx33d& H);

// Corner filter against jitter: strong smoothing while still, none as soon as the corners move
// (the cutoff frequency rises with speed), so motion is followed without lag.
class CornerFilter {
public:
    void reset() { _has = false; }
    // `dt` of zero or less starts again from `in`.
    std::array<cv::Point2d, 4> apply(const std::array<cv::Point2d, 4>& in, double dt);

private:
    static double alpha(double dt, double cutoff);
    bool _has = false;
    std::array<cv::Point2d, 4> _x{}, _dx{};
};

// Pose of the marker (engine conventions, see Tracker.h) from its four frame corners.
void planarPose(const std::array<cv::Point2d, 4>& corners, double imageWidth, double imageHeight,
                float scale, const cv::Matx33d& K, glm::vec3& position, glm::quat& rotation);

} // namespace engine::tracking::detail
