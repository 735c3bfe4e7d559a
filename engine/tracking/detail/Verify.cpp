#include "engine/tracking/detail/Verify.h"
#include "engine/tracking/detail/Illumination.h"
#include "engine/tracking/detail/Reacquire.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace engine::tracking::detail {

namespace {

constexpr int RefinePoints = 120;
// Few, as a page partly in view or blurred by motion has few matches: one point beyond the four
// a homography needs. What keeps wrong finds out is the re-alignment that follows (refine).
constexpr int MinimumInliers = 5;

double cross(cv::Point2d a, cv::Point2d b, cv::Point2d c) {
    return (b - a).cross(c - b);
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
    const double w = t.working.width, h = t.working.height;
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
    if (box.area() < 0.04 * t.working.area()) return std::nullopt;
    cv::Matx33d M = H;
    if (!plausible(M, t, frameSize)) return std::nullopt;
    return M;
}

std::optional<cv::Matx33d> refine(const PreparedTarget& t, const cv::Matx33d& H,
                                  const cv::Mat& gray, bool coarse, int* inliersOut, int pullIn,
                                  double* agreement, cv::Point2d smear) {
    if (!plausible(H, t, gray.size())) return std::nullopt;
    const bool smeared = cv::norm(smear) >= 2;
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
    const cv::Mat marker = t.image();
    if (marker.empty()) return std::nullopt;
    warpInto(marker, templ, Hr, cv::BORDER_TRANSPARENT);
    if (smeared) cv::filter2D(templ, templ, -1, lineKernel(smear));
    thread_local cv::Mat mask, matched;
    mask.create(roi.size(), CV_8U);
    mask.setTo(0);
    std::vector<cv::Point> poly;
    for (auto p : q)
        poly.emplace_back(cvRound((p.x - roi.x) * 16), cvRound((p.y - roi.y) * 16));
    cv::fillConvexPoly(mask, poly, cv::Scalar(1), cv::LINE_8, 4);
    // Glare that clips to white: what it covers is lost, and its edges move with the light. When
    // it covers a real part of the page, those pixels leave the brightness match and the points
    // under it leave the alignment.
    cv::Mat clipped = clippedMask(frameRoi, 2);
    int pageArea = cv::countNonZero(mask), clippedArea = 0;
    if (!clipped.empty() && pageArea > 0) {
        cv::Mat onPage;
        cv::bitwise_and(clipped, mask, onPage);
        clippedArea = cv::countNonZero(onPage);
    }
    const bool glare = clippedArea > 0.02 * pageArea;
    if (glare) mask.setTo(0, clipped);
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

    cv::Mat clippedShare;
    if (glare) cv::blur(clipped, clippedShare, cv::Size(13, 13));
    std::vector<cv::Point2f> m, p0;
    // Every point after detection (a page partly in view keeps enough); an even subset while
    // tracking, where the homography is already close.
    const std::size_t n = t.trackPoints.size();
    const std::size_t used = coarse ? n : std::min<std::size_t>(n, RefinePoints);
    std::size_t inView = 0;
    for (std::size_t k = 0; k < used; ++k) {
        const cv::Point2f tp = t.trackPoints[k * n / used];
        cv::Point2d r = apply(Hr, tp);
        if (r.x < 6 || r.y < 6 || r.x > roi.width - 7 || r.y > roi.height - 7) continue;
        ++inView;
        // A quarter of its window clipped: the point is under the glare.
        if (glare && clippedShare.at<unsigned char>(int(r.y), int(r.x)) > 64) continue;
        m.push_back(tp);
        p0.emplace_back(float(r.x), float(r.y));
    }
    // Under glare, enough of the page must still be seen for the rest to vouch for it.
    if (m.size() < 12 || m.size() < 0.2 * inView) return std::nullopt;
    const cv::TermCriteria term(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, coarse ? 20 : 10,
                                0.01);
    const int levels = coarse || smeared ? 1 : 0;
    const cv::Size window = coarse || smeared ? cv::Size(15, 15) : cv::Size(13, 13);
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
    if (int(src.size()) < minimum && int(src.size()) >= minimum / 3) {
        // Light falling off across the page, or the bloom around a glare: the brightness match
        // is one gain for the whole page and the flow follows the shading. Both images
        // normalised to their local contrast leave the print alone. Only where a good part
        // agrees already: a wrong candidate of the search agrees nowhere, and retrying every
        // one of them on a busy table doubled its slowest search frames.
        const auto plainSrc = src, plainDst = dst;
        align(localContrast(matched, 6), localContrast(frameRoi, 6));
        if (src.size() < plainSrc.size()) src = plainSrc, dst = plainDst;
    }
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
        // The fit takes every point within 1.5 px; a hand's soft edge or the noise of a few
        // points leaning on it pulls the page about. Once more over the points that agree as
        // well as most do (within 2.5 times the median residual) leaves them out.
        std::vector<double> residual(src.size());
        for (std::size_t i = 0; i < src.size(); ++i) {
            const cv::Point2d p = apply(*F, src[i]);
            residual[i] = std::hypot(p.x - dst[i].x, p.y - dst[i].y);
        }
        std::vector<double> sorted = residual;
        const auto mid = sorted.begin() + std::ptrdiff_t(sorted.size() / 2);
        std::nth_element(sorted.begin(), mid, sorted.end());
        const double limit = std::max(0.3, 2.5 * *mid);
        std::vector<unsigned char> close(src.size());
        int kept = 0;
        for (std::size_t i = 0; i < src.size(); ++i)
            kept += close[i] = residual[i] < limit;
        if (kept >= 12)
            if (auto G = leastSquares(src, dst, &close)) F = G;
        Hn = cv::Mat(*F);
    }
    if (Hn.empty()) return std::nullopt;
    if (coarse && pullIn > 0 && inliers < minimum && inliers >= 8)
        // Too few agree yet, but enough to bring H closer: once more from there.
        return refine(t, cv::Matx33d(Hn), gray, true, inliersOut, pullIn - 1, agreement, smear);
    if (inliersOut) *inliersOut = inliers;
    if (agreement) *agreement = double(inliers) / double(m.size());
    if (inliers < minimum) return std::nullopt;
    cv::Matx33d out(Hn);
    if (!plausible(out, t, gray.size())) return std::nullopt;
    return out;
}

double overlap(const std::vector<cv::Point2f>& a, const std::vector<cv::Point2f>& b) {
    const double area = cv::contourArea(a);
    if (!(area > 0)) return 0;
    std::vector<cv::Point2f> both;
    return cv::intersectConvexConvex(a, b, both, true) / area;
}

} // namespace engine::tracking::detail
