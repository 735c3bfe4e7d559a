/*
 * Follows a marker from one frame to the next by optical flow. flowPyramid() prepares each frame
 * once at half size; trackFrameToFrame() projects marker points into the previous frame with H,
 * starts the search in the current frame from guess, and fits a new homography from marker to
 * full-size frame coordinates. It returns nothing when fewer than eight points remain.
 */
#include "engine/tracking/detail/Flow.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <algorithm>

namespace engine::tracking::detail {

std::vector<cv::Mat> flowPyramid(const cv::Mat& gray) {
    cv::Mat half;
    cv::pyrDown(gray, half);
    std::vector<cv::Mat> pyramid;
    // The 15 x 15 window sets the border padding and must not be smaller than the 11 x 11 window
    // used for the flow.
    cv::buildOpticalFlowPyramid(half, pyramid, cv::Size(15, 15), 3);
    return pyramid;
}

std::optional<cv::Matx33d> trackFrameToFrame(const PreparedTarget& t, const cv::Matx33d& H,
                                             const cv::Matx33d& guess,
                                             const std::vector<cv::Mat>& prev,
                                             const std::vector<cv::Mat>& cur, int depth,
                                             double* agreement) {
    // The pyramids are of the half-size frame.
    const cv::Matx33d half(0.5, 0, -0.25, 0, 0.5, -0.25, 0, 0, 1);
    // Half-size pixel 0 covers full-size pixels 0 and 1, centred at 0.5, hence the shift: 10.5
    // becomes 5.25 - 0.25 = 5.
    const cv::Matx33d Hh = half * H, Gh = half * guess;
    const cv::Size size = cur[0].size();
    std::vector<cv::Point2f> m, p0, p1;
    // Thins the points to between 40 and 79 when there are at least 40: 400 points give step 10
    // and 40 points, while 79 give step 1 and are all used.
    const int step = std::max<int>(1, int(t.trackPoints.size()) / 40);
    for (std::size_t i = 0; i < t.trackPoints.size(); i += step) {
        cv::Point2d q = apply(Hh, t.trackPoints[i]);
        if (q.x < 4 || q.y < 4 || q.x > size.width - 5 || q.y > size.height - 5) continue;
        cv::Point2d g = apply(Gh, t.trackPoints[i]);
        m.push_back(t.trackPoints[i]);
        p0.emplace_back(float(q.x), float(q.y));
        p1.emplace_back(float(g.x), float(g.y));
    }
    if (m.size() < 8) return std::nullopt;
    std::vector<unsigned char> st;
    std::vector<float> err;
    const cv::TermCriteria term(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 20, 0.03);
    // The pyramid stores an image and its derivatives per level, so 8 entries mean a top level of
    // 3. Small frames may have fewer, which caps depth.
    const int levels = std::min(depth, int(cur.size()) / 2 - 1);
    // One way only: the fit below drops the points that went astray, and the re-alignment after
    // it checks every point again against the marker image (a backward pass cost 30 % of this
    // step and changed no corner).
    cv::calcOpticalFlowPyrLK(prev, cur, p0, p1, st, err, cv::Size(11, 11), levels, term,
                             cv::OPTFLOW_USE_INITIAL_FLOW);
    std::vector<cv::Point2f> src, dst;
    for (std::size_t i = 0; i < p0.size(); ++i)
        if (st[i]) {
            src.push_back(m[i]);
            // Undoes the half-size mapping: 5 becomes 10.5 again.
            dst.push_back(p1[i] * 2.f + cv::Point2f(0.5f, 0.5f));
        }
    if (src.size() < 8) return std::nullopt;
    int inliers = 0;
    auto fit = fitHomography(src, dst, 3.0, 200, &inliers);
    // Measured against all points tried, so those the flow lost count against it: 24 inliers of 40
    // points give 0.6 even if only 30 were followed. The early returns leave it unwritten.
    if (agreement) *agreement = double(inliers) / double(m.size());
    return fit;
}

} // namespace engine::tracking::detail
