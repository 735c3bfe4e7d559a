#include "engine/tracking/detail/Vision.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <algorithm>
#include <cmath>

namespace engine::tracking::detail {

cv::Size imageSize(const std::vector<unsigned char>& b) {
    const std::size_t n = b.size();
    if (n > 24 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G') {
        auto be32 = [&](std::size_t i) {
            return int((b[i] << 24) | (b[i + 1] << 16) | (b[i + 2] << 8) | b[i + 3]);
        };
        return {be32(16), be32(20)};
    }
    if (n > 4 && b[0] == 0xFF && b[1] == 0xD8) {
        std::size_t i = 2;
        while (i + 9 < n) {
            if (b[i] != 0xFF) return {};
            const int marker = b[i + 1];
            if (marker == 0xFF) {
                ++i;
                continue;
            }
            const std::size_t len = (b[i + 2] << 8) | b[i + 3];
            const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                             marker != 0xCC;
            if (sof) return {(b[i + 7] << 8) | b[i + 8], (b[i + 5] << 8) | b[i + 6]};
            i += 2 + len;
        }
    }
    return {};
}

namespace {

constexpr int RefinePoints = 120;
// Few, as a page partly in view or blurred by motion has few matches: one point beyond the four
// a homography needs. What keeps wrong finds out is the re-alignment that follows (refine).
constexpr int MinimumInliers = 5;

std::array<cv::Point2d, 4> quadOf(const cv::Matx33d& H, const PreparedTarget& t) {
    const double w = t.gray.cols, h = t.gray.rows;
    return {apply(H, {-0.5, -0.5}), apply(H, {w - 0.5, -0.5}), apply(H, {w - 0.5, h - 0.5}),
            apply(H, {-0.5, h - 0.5})};
}

double cross(cv::Point2d a, cv::Point2d b, cv::Point2d c) {
    return (b - a).cross(c - b);
}

} // namespace

bool plausible(const cv::Matx33d& H, const PreparedTarget& t, cv::Size frame) {
    // Every corner in front of the camera (w > 0 over the whole marker).
    const double w = t.gray.cols, h = t.gray.rows;
    for (cv::Point2d p :
         {cv::Point2d(0, 0), cv::Point2d(w, 0), cv::Point2d(w, h), cv::Point2d(0, h)}) {
        cv::Vec3d v = H * cv::Vec3d(p.x, p.y, 1);
        if (!(v[2] > 1e-9) || !std::isfinite(v[0]) || !std::isfinite(v[1])) return false;
    }
    auto q = quadOf(H, t);
    // Convex and the same winding as the image (not mirrored).
    for (int i = 0; i < 4; ++i)
        if (cross(q[i], q[(i + 1) % 4], q[(i + 2) % 4]) <= 0) return false;
    double side[4];
    for (int i = 0; i < 4; ++i)
        side[i] = cv::norm(q[(i + 1) % 4] - q[i]);
    const double minSide = *std::min_element(side, side + 4);
    const double maxSide = *std::max_element(side, side + 4);
    if (minSide < 16 || maxSide > 8.0 * minSide * std::max(w, h) / std::min(w, h)) return false;
    if (side[0] > 5 * side[2] || side[2] > 5 * side[0] || side[1] > 5 * side[3] ||
        side[3] > 5 * side[1])
        return false;
    // Not absurdly larger than the frame.
    const double diag = std::hypot(frame.width, frame.height);
    return maxSide < 6 * diag;
}

std::optional<cv::Matx33d> verifiedHomography(const PreparedTarget& t,
                                              const std::vector<cv::Point2f>& marker,
                                              const std::vector<cv::Point2f>& frame,
                                              cv::Size frameSize) {
    if (int(marker.size()) < MinimumInliers) return std::nullopt;
    std::vector<unsigned char> inl;
    // 400 iterations find a page whose matches are a third right; most candidates are wrong
    // and run them all.
    cv::Mat H = cv::findHomography(marker, frame, cv::RANSAC, 4.0, inl, 400, 0.995);
    if (H.empty()) return std::nullopt;
    const int inliers = int(std::count(inl.begin(), inl.end(), 1));
    if (inliers < MinimumInliers || inliers < 0.25 * marker.size()) return std::nullopt;
    // Inliers spread over the marker, not bunched in one corner.
    std::vector<cv::Point2f> in;
    for (std::size_t i = 0; i < inl.size(); ++i)
        if (inl[i]) in.push_back(marker[i]);
    cv::Rect2f box = cv::boundingRect(in);
    if (box.area() < 0.04 * t.gray.cols * t.gray.rows) return std::nullopt;
    cv::Matx33d M = H;
    if (!plausible(M, t, frameSize)) return std::nullopt;
    return M;
}

std::optional<cv::Matx33d> trackFrameToFrame(const PreparedTarget& t, const cv::Matx33d& H,
                                             const cv::Matx33d& guess,
                                             const std::vector<cv::Mat>& prev,
                                             const std::vector<cv::Mat>& cur) {
    // The pyramids are of the half-size frame.
    const cv::Matx33d half(0.5, 0, -0.25, 0, 0.5, -0.25, 0, 0, 1);
    const cv::Matx33d Hh = half * H, Gh = half * guess;
    const cv::Size size = cur[0].size();
    std::vector<cv::Point2f> m, p0, p1;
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
    std::vector<cv::Point2f> back = p0;
    std::vector<unsigned char> st, stBack;
    std::vector<float> err;
    const cv::TermCriteria term(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 20, 0.03);
    const int levels = std::min(2, int(cur.size()) / 2 - 1);
    cv::calcOpticalFlowPyrLK(prev, cur, p0, p1, st, err, cv::Size(11, 11), levels, term,
                             cv::OPTFLOW_USE_INITIAL_FLOW);
    cv::calcOpticalFlowPyrLK(cur, prev, p1, back, stBack, err, cv::Size(11, 11), levels, term,
                             cv::OPTFLOW_USE_INITIAL_FLOW);
    std::vector<cv::Point2f> src, dst;
    for (std::size_t i = 0; i < p0.size(); ++i)
        if (st[i] && stBack[i] && cv::norm(back[i] - p0[i]) < 0.5) {
            src.push_back(m[i]);
            dst.push_back(p1[i] * 2.f + cv::Point2f(0.5f, 0.5f));
        }
    if (src.size() < 8) return std::nullopt;
    cv::Mat Hn = cv::findHomography(src, dst, cv::RANSAC, 3.0, cv::noArray(), 200, 0.99);
    if (Hn.empty()) return std::nullopt;
    return cv::Matx33d(Hn);
}

std::optional<cv::Matx33d> refine(const PreparedTarget& t, const cv::Matx33d& H,
                                  const cv::Mat& gray, bool coarse, int* inliersOut, int pullIn) {
    if (!plausible(H, t, gray.size())) return std::nullopt;
    auto q = quadOf(H, t);
    double x0 = 1e18, y0 = 1e18, x1 = -1e18, y1 = -1e18;
    for (auto p : q) {
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
    const cv::Rect bounds(0, 0, gray.cols, gray.rows);
    x0 = std::max(x0, -1.0), y0 = std::max(y0, -1.0);
    x1 = std::min(x1, double(gray.cols)), y1 = std::min(y1, double(gray.rows));
    if (x1 - x0 < 16 || y1 - y0 < 16) return std::nullopt;
    const cv::Rect roi =
        cv::Rect(cv::Point(int(x0) - 8, int(y0) - 8), cv::Point(int(x1) + 9, int(y1) + 9)) & bounds;
    if (roi.width < 24 || roi.height < 24) return std::nullopt;
    const cv::Matx33d shift(1, 0, -roi.x, 0, 1, -roi.y, 0, 0, 1);
    const cv::Matx33d Hr = shift * H;
    const cv::Mat frameRoi = gray(roi);

    // The marker as it should look here, on top of the frame's own surroundings.
    cv::Mat templ = frameRoi.clone();
    cv::warpPerspective(t.gray, templ, Hr, roi.size(), cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
    cv::Mat mask(roi.size(), CV_8U, cv::Scalar(0));
    std::vector<cv::Point> poly;
    for (auto p : q)
        poly.emplace_back(cvRound((p.x - roi.x) * 16), cvRound((p.y - roi.y) * 16));
    cv::fillConvexPoly(mask, poly, cv::Scalar(255), cv::LINE_8, 4);
    cv::Scalar mf, sf, mt, stt;
    cv::meanStdDev(frameRoi, mf, sf, mask);
    cv::meanStdDev(templ, mt, stt, mask);
    if (stt[0] < 1 || sf[0] < 1) return std::nullopt;
    const double gain = sf[0] / stt[0];
    cv::Mat matched;
    templ.convertTo(matched, CV_8U, gain, mf[0] - gain * mt[0]);
    frameRoi.copyTo(matched, ~mask);

    std::vector<cv::Point2f> m, p0;
    // Every point after detection (a page partly in view keeps enough); an even subset while
    // tracking, where the homography is already close.
    const std::size_t n = t.trackPoints.size();
    const std::size_t used = coarse ? n : std::min<std::size_t>(n, RefinePoints);
    for (std::size_t k = 0; k < used; ++k) {
        const cv::Point2f tp = t.trackPoints[k * n / used];
        cv::Point2d r = apply(Hr, tp);
        if (r.x < 6 || r.y < 6 || r.x > roi.width - 7 || r.y > roi.height - 7) continue;
        m.push_back(tp);
        p0.emplace_back(float(r.x), float(r.y));
    }
    if (m.size() < 12) return std::nullopt;
    const cv::TermCriteria term(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, coarse ? 20 : 10,
                                0.01);
    const int levels = coarse ? 1 : 0;
    const cv::Size window = coarse ? cv::Size(15, 15) : cv::Size(13, 13);
    const int minimum = std::max(12, int(0.3 * m.size()));
    std::vector<cv::Point2f> src, dst;
    auto align = [&](const cv::Mat& from, const cv::Mat& to) {
        src.clear();
        dst.clear();
        std::vector<cv::Point2f> p1 = p0, back = p0;
        std::vector<unsigned char> st, stBack;
        std::vector<float> err;
        cv::calcOpticalFlowPyrLK(from, to, p0, p1, st, err, window, levels, term,
                                 cv::OPTFLOW_USE_INITIAL_FLOW);
        if (coarse)
            // After detection H may be off by pixels and the page partly hidden: check both ways.
            cv::calcOpticalFlowPyrLK(to, from, p1, back, stBack, err, window, levels, term,
                                     cv::OPTFLOW_USE_INITIAL_FLOW);
        for (std::size_t i = 0; i < p0.size(); ++i) {
            const bool agrees = coarse ? st[i] && stBack[i] && cv::norm(back[i] - p0[i]) < 0.5
                                       : st[i] && cv::norm(p1[i] - p0[i]) < 6;
            if (!agrees) continue;
            src.push_back(m[i]);
            dst.push_back(p1[i] + cv::Point2f(float(roi.x), float(roi.y)));
        }
    };
    align(matched, frameRoi);
    if (coarse && int(src.size()) < minimum) {
        // A search frame blurred by motion against the sharp marker image: smoothing both, the
        // marker more, narrows the mismatch and widens the reach of the flow.
        cv::Mat a, b;
        cv::GaussianBlur(matched, a, cv::Size(), 2.0);
        cv::GaussianBlur(frameRoi, b, cv::Size(), 1.0);
        align(a, b);
    }
    if (int(src.size()) < (coarse && pullIn > 0 ? 12 : minimum)) return std::nullopt;
    std::vector<unsigned char> inl;
    cv::Mat Hn = cv::findHomography(src, dst, cv::RANSAC, 1.5, inl, 500, 0.995);
    if (Hn.empty()) return std::nullopt;
    const int inliers = int(std::count(inl.begin(), inl.end(), 1));
    if (coarse && pullIn > 0 && inliers < minimum && inliers >= 8)
        // Too few agree yet, but enough to bring H closer: once more from there.
        return refine(t, cv::Matx33d(Hn), gray, true, inliersOut, pullIn - 1);
    if (inliersOut) *inliersOut = inliers;
    if (inliers < minimum) return std::nullopt;
    cv::Matx33d out(Hn);
    if (!plausible(out, t, gray.size())) return std::nullopt;
    return out;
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
    double lambda = 2.0 / (cv::norm(a1) + cv::norm(a2));
    if (a3[2] < 0) lambda = -lambda;
    cv::Vec3d r1 = a1 * lambda, r2 = a2 * lambda, t = a3 * lambda;
    cv::Vec3d r3 = r1.cross(r2);
    cv::Matx33d R(r1[0], r2[0], r3[0], r1[1], r2[1], r3[1], r1[2], r2[2], r3[2]);
    cv::SVD svd(R);
    R = cv::Matx33d(cv::Mat(svd.u * svd.vt));
    // Engine axes: camera y up; marker x = image right, z = image up, y = out of the page.
    const cv::Matx33d F(1, 0, 0, 0, -1, 0, 0, 0, 1);
    const cv::Matx33d M(1, 0, 0, 0, 0, -1, 0, -1, 0);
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
