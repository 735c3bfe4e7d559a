#include "engine/tracking/detail/Vision.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>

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

namespace {

// Least-squares homography (normalised DLT) from the points whose `keep` is set, or all.
std::optional<cv::Matx33d> leastSquares(const std::vector<cv::Point2f>& src,
                                        const std::vector<cv::Point2f>& dst,
                                        const std::vector<unsigned char>* keep) {
    auto normaliser = [&](const std::vector<cv::Point2f>& p) {
        double cx = 0, cy = 0, d = 0;
        int n = 0;
        for (std::size_t i = 0; i < p.size(); ++i)
            if (!keep || (*keep)[i]) cx += p[i].x, cy += p[i].y, ++n;
        cx /= n, cy /= n;
        for (std::size_t i = 0; i < p.size(); ++i)
            if (!keep || (*keep)[i]) d += std::hypot(p[i].x - cx, p[i].y - cy);
        const double s = d > 0 ? std::sqrt(2.0) * n / d : 1;
        return cv::Matx33d(s, 0, -s * cx, 0, s, -s * cy, 0, 0, 1);
    };
    int n = 0;
    for (std::size_t i = 0; i < src.size(); ++i)
        n += !keep || (*keep)[i];
    if (n < 4) return std::nullopt;
    const cv::Matx33d A = normaliser(src), B = normaliser(dst);
    cv::Matx<double, 9, 9> M = cv::Matx<double, 9, 9>::zeros();
    for (std::size_t i = 0; i < src.size(); ++i) {
        if (keep && !(*keep)[i]) continue;
        const double x = A(0, 0) * src[i].x + A(0, 2), y = A(1, 1) * src[i].y + A(1, 2);
        const double u = B(0, 0) * dst[i].x + B(0, 2), v = B(1, 1) * dst[i].y + B(1, 2);
        const double r1[9] = {x, y, 1, 0, 0, 0, -u * x, -u * y, -u};
        const double r2[9] = {0, 0, 0, x, y, 1, -v * x, -v * y, -v};
        for (int a = 0; a < 9; ++a)
            for (int b = a; b < 9; ++b)
                M(a, b) += r1[a] * r1[b] + r2[a] * r2[b];
    }
    for (int a = 0; a < 9; ++a)
        for (int b = 0; b < a; ++b)
            M(a, b) = M(b, a);
    cv::Matx<double, 9, 1> values;
    cv::Matx<double, 9, 9> vectors;
    if (!cv::eigen(M, values, vectors)) return std::nullopt;
    cv::Matx33d Hn;
    for (int k = 0; k < 9; ++k)
        Hn(k / 3, k % 3) = vectors(8, k);
    cv::Matx33d H = B.inv() * Hn * A;
    if (std::abs(H(2, 2)) < 1e-12) return std::nullopt;
    return H * (1.0 / H(2, 2));
}

// A homography from point pairs that are mostly right (flow from a close prediction): least
// squares, then again over the points within `threshold` px of it; RANSAC only when many are
// off. The library's RANSAC spends most of its time in a Levenberg-Marquardt polish that moves
// these corners by far less than their noise.
std::optional<cv::Matx33d> fitHomography(const std::vector<cv::Point2f>& src,
                                         const std::vector<cv::Point2f>& dst, double threshold,
                                         int iterations, int* inliersOut) {
    std::vector<unsigned char> inl(src.size(), 1);
    auto H = leastSquares(src, dst, nullptr);
    int inliers = 0;
    for (int pass = 0; H && pass < 2; ++pass) {
        inliers = 0;
        for (std::size_t i = 0; i < src.size(); ++i) {
            const cv::Point2d p = apply(*H, src[i]);
            inl[i] = std::hypot(p.x - dst[i].x, p.y - dst[i].y) < threshold;
            inliers += inl[i];
        }
        if (inliers < 0.8 * src.size()) {
            H.reset();
            break;
        }
        if (pass == 0) H = leastSquares(src, dst, &inl);
    }
    if (!H) {
        cv::Mat R = cv::findHomography(src, dst, cv::RANSAC, threshold, inl, iterations, 0.995);
        if (R.empty()) return std::nullopt;
        H = cv::Matx33d(R);
        inliers = int(std::count(inl.begin(), inl.end(), 1));
    }
    if (inliersOut) *inliersOut = inliers;
    return H;
}

// warpPerspective into dst (dst's size), the map computed here: the library's own warp spends
// two thirds of its time on the map, one division per pixel in double.
void warpInto(const cv::Mat& src, cv::Mat& dst, const cv::Matx33d& H, int border) {
    thread_local cv::Mat mapX, mapY;
    mapX.create(dst.size(), CV_32F);
    mapY.create(dst.size(), CV_32F);
    const cv::Matx33d M = H.inv();
    const float m00 = float(M(0, 0)), m10 = float(M(1, 0)), m20 = float(M(2, 0));
    const int cols = dst.cols; // not reloaded through the stores: the loop vectorises
    for (int y = 0; y < dst.rows; ++y) {
        const float bx = float(M(0, 1) * y + M(0, 2)), by = float(M(1, 1) * y + M(1, 2)),
                    bz = float(M(2, 1) * y + M(2, 2));
        float* mx = mapX.ptr<float>(y);
        float* my = mapY.ptr<float>(y);
        for (int x = 0; x < cols; ++x) {
            const float fx = float(x);
            // Pixels behind the camera lie off the page (the caller checked its corners) and
            // are masked out there, whatever they map to.
            const float w = 1.f / (m20 * fx + bz);
            mx[x] = (m00 * fx + bx) * w;
            my[x] = (m10 * fx + by) * w;
        }
    }
    cv::remap(src, dst, mapX, mapY, cv::INTER_LINEAR, border);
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
    std::vector<unsigned char> st;
    std::vector<float> err;
    const cv::TermCriteria term(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 20, 0.03);
    const int levels = std::min(2, int(cur.size()) / 2 - 1);
    // One way only: the fit below drops the points that went astray, and the re-alignment after
    // it checks every point again against the marker image (a backward pass cost 30 % of this
    // step and changed no corner).
    cv::calcOpticalFlowPyrLK(prev, cur, p0, p1, st, err, cv::Size(11, 11), levels, term,
                             cv::OPTFLOW_USE_INITIAL_FLOW);
    std::vector<cv::Point2f> src, dst;
    for (std::size_t i = 0; i < p0.size(); ++i)
        if (st[i]) {
            src.push_back(m[i]);
            dst.push_back(p1[i] * 2.f + cv::Point2f(0.5f, 0.5f));
        }
    if (src.size() < 8) return std::nullopt;
    return fitHomography(src, dst, 3.0, 200, nullptr);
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
    warpInto(t.gray, templ, Hr, cv::BORDER_TRANSPARENT);
    thread_local cv::Mat mask, matched;
    mask.create(roi.size(), CV_8U);
    mask.setTo(0);
    std::vector<cv::Point> poly;
    for (auto p : q)
        poly.emplace_back(cvRound((p.x - roi.x) * 16), cvRound((p.y - roi.y) * 16));
    cv::fillConvexPoly(mask, poly, cv::Scalar(1), cv::LINE_8, 4);
    // One pass for both images' mean and deviation over the page, one to match and paste.
    std::int64_t n0 = 0, sf = 0, sff = 0, st = 0, stt = 0;
    for (int y = 0; y < roi.height; ++y) {
        const unsigned char* f = frameRoi.ptr(y);
        const unsigned char* w = templ.ptr(y);
        const unsigned char* m = mask.ptr(y);
        int c = 0, a = 0, aa = 0, b = 0, bb = 0;
        for (int x = 0; x < roi.width; ++x) {
            const int on = m[x], fv = f[x] * on, tv = w[x] * on;
            c += on, a += fv, aa += fv * fv, b += tv, bb += tv * tv;
        }
        n0 += c, sf += a, sff += aa, st += b, stt += bb;
    }
    if (n0 < 16) return std::nullopt;
    const double mf = double(sf) / n0, mt = double(st) / n0;
    const double df = std::sqrt(std::max(0.0, double(sff) / n0 - mf * mf));
    const double dt = std::sqrt(std::max(0.0, double(stt) / n0 - mt * mt));
    if (dt < 1 || df < 1) return std::nullopt;
    const double gain = df / dt;
    unsigned char lut[256];
    for (int i = 0; i < 256; ++i)
        lut[i] = cv::saturate_cast<unsigned char>(gain * i + mf - gain * mt);
    matched.create(roi.size(), CV_8U);
    for (int y = 0; y < roi.height; ++y) {
        const unsigned char* f = frameRoi.ptr(y);
        const unsigned char* w = templ.ptr(y);
        const unsigned char* m = mask.ptr(y);
        unsigned char* o = matched.ptr(y);
        for (int x = 0; x < roi.width; ++x)
            o[x] = m[x] ? lut[w[x]] : f[x];
    }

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
    cv::Mat Hn;
    int inliers = 0;
    if (coarse) {
        Hn = cv::findHomography(src, dst, cv::RANSAC, 1.5, inl, 500, 0.995);
        inliers = int(std::count(inl.begin(), inl.end(), 1));
    } else if (auto F = fitHomography(src, dst, 1.5, 500, &inliers)) {
        Hn = cv::Mat(*F);
    }
    if (Hn.empty()) return std::nullopt;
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
