#pragma once
// Re-finding a page the flow lost to a fast move: the marker as last seen, smeared along candidate
// moves, matched on coarse levels of the frame around where the page should be, then aligned
// whole and checked against the frame.
#include "engine/tracking/detail/Geometry.h"

namespace engine::tracking::detail {

struct Reacquired {
    cv::Matx33d H;      // working marker px -> frame px
    cv::Point2d smear;  // the page's blur in this frame, frame px along the motion
    double correlation; // of the smeared marker with the frame over the page
};

// `last`: the page's homography `frames` frames ago; `expected`: its move since then as predicted
// from its motion (frame px). `pyramid`: this frame's flowPyramid. Empty unless the smeared
// marker correlates with the frame over the page at `threshold` or better.
std::optional<Reacquired> reacquire(const PreparedTarget& t, const cv::Matx33d& last,
                                    cv::Point2d expected, int frames,
                                    const std::vector<cv::Mat>& pyramid, double threshold);

// The smear of a move (frame px) as a normalised line kernel; a 1x1 identity below a pixel.
cv::Mat lineKernel(cv::Point2d smear);

} // namespace engine::tracking::detail
