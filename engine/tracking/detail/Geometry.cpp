/*
 * Fits and applies the plane-to-plane maps that carry marker points to frame points. Point pairs
 * go first through a direct least-squares solve, whose result is checked against the same pairs
 * and solved again on those that agree. Random sampling takes over when too few agree or a solve
 * fails. No state is kept between calls.
 */
#include "engine/tracking/detail/Geometry.h"

#include <opencv2/calib3d.hpp>

#include <algorithm>
#include <cmath>

namespace engine::tracking::detail {

std::array<cv::Point2d, 4> quadOf(const cv::Matx33d& H, const PreparedTarget& t) {
    // Pixel centres lie on whole numbers, so the outer edges are half a pixel out: a width of 100
    // spans -0.5 to 99.5.
    const double w = t.working.width, h = t.working.height;
    return {apply(H, {-0.5, -0.5}), apply(H, {w - 0.5, -0.5}), apply(H, {w - 0.5, h - 0.5}),
            apply(H, {-0.5, h - 0.5})};
}

// `dst`, and `keep` when given, are indexed by `src` positions and must be at least as long.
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
        // Brings the mean distance from the centroid to sqrt(2), which keeps the solve well
        // conditioned: the corners of a 100 px square get s = 0.02 and land on (±1, ±1).
        // Coinciding points keep scale 1.
        const double s = d > 0 ? std::sqrt(2.0) * n / d : 1;
        return cv::Matx33d(s, 0, -s * cx, 0, s, -s * cy, 0, 0, 1);
    };
    int n = 0;
    for (std::size_t i = 0; i < src.size(); ++i)
        n += !keep || (*keep)[i];
    // Must come before the normaliser, which divides by the count.
    if (n < 4) return std::nullopt;
    const cv::Matx33d A = normaliser(src), B = normaliser(dst);
    cv::Matx<double, 9, 9> M = cv::Matx<double, 9, 9>::zeros();
    for (std::size_t i = 0; i < src.size(); ++i) {
        if (keep && !(*keep)[i]) continue;
        const double x = A(0, 0) * src[i].x + A(0, 2), y = A(1, 1) * src[i].y + A(1, 2);
        const double u = B(0, 0) * dst[i].x + B(0, 2), v = B(1, 1) * dst[i].y + B(1, 2);
        // Each pair gives two equations linear in the nine entries, from u and v multiplied by
        // their common denominator.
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
    // Eigenvalues come in descending order with eigenvectors as rows, so row 8 has the smallest
    // residual.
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
        // Of 10 pairs, 8 agreeing pass and 7 go to RANSAC.
        if (inliers < 0.8 * src.size()) {
            H.reset();
            break;
        }
        // Only the first pass refits; the second recounts, so `inliers` describes the returned H.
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

} // namespace engine::tracking::detail
