/*
 * Takes a page homography to the marker's outer corners in the frame, steadies such corners over
 * time, and solves four corners for a position and rotation in camera space. Corner order is
 * shared throughout: top-left, top-right, bottom-right, bottom-left of the image. The filter keeps
 * its last output and velocity between calls, so one instance must follow one marker.
 */
#include "engine/tracking/detail/Pose.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace engine::tracking::detail {

// Weight of the new sample in a first-order low-pass. At dt = 1/30 s, a 0.6 Hz cutoff gives about
// 0.11 and 4 Hz about 0.46.
double CornerFilter::alpha(double dt, double cutoff) {
    const double tau = 1.0 / (2 * CV_PI * cutoff);
    return 1.0 / (1.0 + tau / dt);
}
std::array<cv::Point2d, 4> CornerFilter::apply(const std::array<cv::Point2d, 4>& in, double dt) {
    if (!_has || dt <= 0) {
        _x = in;
        _dx = {};
        _has = true;
        return in;
    }
    const double aD = alpha(dt, 4.0);
    for (int i = 0; i < 4; ++i) {
        cv::Point2d d = (in[i] - _x[i]) / dt;
        _dx[i] = _dx[i] + aD * (d - _dx[i]);
    }
    // The fastest corner sets one gain for all four, so they lag alike. At 100 px/s the cutoff is
    // 600.6 Hz and, at 30 fps, the weight about 0.99.
    double dspeed = 0;
    for (int i = 0; i < 4; ++i)
        dspeed = std::max(dspeed, cv::norm(_dx[i]));
    const double cutoff = 0.6 + 6.0 * dspeed; // Hz; px/s
    const double a = alpha(dt, cutoff);
    for (int i = 0; i < 4; ++i)
        _x[i] = _x[i] + a * (in[i] - _x[i]);
    return _x;
}

std::array<cv::Point2d, 4> imageCorners(const PreparedTarget& t, const cv::Matx33d& H) {
    const cv::Matx33d M = H * t.toImage().inv();
    const double w = t.imageWidth, h = t.imageHeight;
    const cv::Point2d img[4] = {{-0.5, -0.5}, {w - 0.5, -0.5}, {w - 0.5, h - 0.5}, {-0.5, h - 0.5}};
    std::array<cv::Point2d, 4> c;
    for (int i = 0; i < 4; ++i)
        c[i] = apply(M, img[i]);
    return c;
}

void planarPose(const std::array<cv::Point2d, 4>& c, double w, double h, float scale,
                const cv::Matx33d& K, glm::vec3& position, glm::quat& rotation) {
    // Marker plane in OpenCV terms: x right, y down the image, z into the page; centred, one
    // unit = scale for the width.
    const double sw = scale, sh = scale * h / w;
    std::vector<cv::Point2f> plane = {{float(-sw / 2), float(-sh / 2)},
                                      {float(sw / 2), float(-sh / 2)},
                                      {float(sw / 2), float(sh / 2)},
                                      {float(-sw / 2), float(sh / 2)}};
    std::vector<cv::Point2f> img;
    for (auto p : c)
        img.emplace_back(float(p.x), float(p.y));
    cv::Matx33d G = cv::getPerspectiveTransform(plane, img);
    cv::Matx33d A = K.inv() * G;
    cv::Vec3d a1(A(0, 0), A(1, 0), A(2, 0)), a2(A(0, 1), A(1, 1), A(2, 1)),
        a3(A(0, 2), A(1, 2), A(2, 2));
    // Both columns should be unit axes under one common scale; averaging their lengths spreads the
    // corner error.
    double lambda = 2.0 / (cv::norm(a1) + cv::norm(a2));
    // A homography's sign is arbitrary; this one puts the marker in front of the camera.
    if (a3[2] < 0) lambda = -lambda;
    cv::Vec3d r1 = a1 * lambda, r2 = a2 * lambda, t = a3 * lambda;
    cv::Vec3d r3 = r1.cross(r2);
    cv::Matx33d R(r1[0], r2[0], r3[0], r1[1], r2[1], r3[1], r1[2], r2[2], r3[2]);
    // Noisy corners leave r1 and r2 not quite perpendicular or unit length; dropping the singular
    // values gives the nearest rotation.
    cv::SVD svd(R);
    R = cv::Matx33d(cv::Mat(svd.u * svd.vt));
    // Engine axes: camera y up; marker x = image right, z = image up, y = out of the page.
    const cv::Matx33d F(1, 0, 0, 0, -1, 0, 0, 0, 1);
    const cv::Matx33d M(1, 0, 0, 0, 0, -1, 0, -1, 0);
    // F and M each mirror, so together they leave a proper rotation, which quat_cast needs.
    const cv::Matx33d E = F * R * M;
    glm::mat3 g;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            g[j][i] = float(E(i, j));
    rotation = glm::normalize(glm::quat_cast(g));
    const cv::Vec3d p = F * t;
    position = glm::vec3(float(p[0]), float(p[1]), float(p[2]));
}

} // namespace engine::tracking::detail
