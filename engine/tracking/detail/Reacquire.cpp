#include "engine/tracking/detail/Reacquire.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <algorithm>
#include <cmath>

namespace engine::tracking::detail {

namespace {

constexpr double Pi = 3.14159265358979323846;

// Frame px -> px of a copy `s` times the frame's size (pixel centres at integers in both).
cv::Matx33d toLevel(double s) {
    return {s, 0, s / 2 - 0.5, 0, s, s / 2 - 0.5, 0, 0, 1};
}

cv::Matx33d translation(cv::Point2d d) {
    return {1, 0, d.x, 0, 1, d.y, 0, 0, 1};
}

double shorterSide(const std::array<cv::Point2d, 4>& q) {
    double side = 1e18;
    for (int i = 0; i < 4; ++i)
        side = std::min(side, cv::norm(q[(i + 1) % 4] - q[i]));
    return side;
}

// The marker warped by H (marker px -> level px) into its bounding box widened by `margin`; the
// mask covers the page shrunk by `inset`, where a smear of up to twice that mixes in no table.
struct Patch {
    cv::Mat image, mask;
    cv::Point origin; // of the patch, level px
};

std::optional<Patch> render(const PreparedTarget& t, const cv::Mat& marker, const cv::Matx33d& H,
                            int margin, int inset) {
    const auto q = quadOf(H, t);
    double x0 = 1e18, y0 = 1e18, x1 = -1e18, y1 = -1e18;
    for (auto p : q) {
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
    if (x1 - x0 > 4000 || y1 - y0 > 4000) return std::nullopt;
    Patch p;
    p.origin = cv::Point(int(std::floor(x0)) - margin, int(std::floor(y0)) - margin);
    const cv::Size size(int(std::ceil(x1)) + margin + 1 - p.origin.x,
                        int(std::ceil(y1)) + margin + 1 - p.origin.y);
    // The marker reduced first to about twice its size here: a linear warp of the whole image
    // down to a coarse level would alias.
    const double f =
        std::min(1.0, 2 * shorterSide(q) / std::min(t.working.width, t.working.height));
    cv::Mat small;
    if (f < 1)
        cv::resize(marker, small, cv::Size(), f, f, cv::INTER_AREA);
    else
        small = marker;
    const double fx = double(marker.cols) / small.cols, fy = double(marker.rows) / small.rows;
    const cv::Matx33d up(fx, 0, 0.5 * fx - 0.5, 0, fy, 0.5 * fy - 0.5, 0, 0, 1);
    cv::warpPerspective(small, p.image, translation(-cv::Point2d(p.origin)) * H * up, size,
                        cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    p.mask = cv::Mat::zeros(size, CV_8U);
    std::vector<cv::Point> poly;
    for (auto c : q)
        poly.emplace_back(cvRound((c.x - p.origin.x) * 16), cvRound((c.y - p.origin.y) * 16));
    cv::fillConvexPoly(p.mask, poly, cv::Scalar(255), cv::LINE_8, 4);
    if (inset > 0)
        cv::erode(
            p.mask, p.mask,
            cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * inset + 1, 2 * inset + 1)));
    if (cv::countNonZero(p.mask) < 200) return std::nullopt;
    return p;
}

struct Hit {
    double score = -1;
    cv::Point2d shift; // level px, of the page from where the patch has it
    cv::Point2d smear; // level px
};

// The best match of the patch smeared each way in `smears`, over shifts of up to `radius` px
// from `centre` that keep it inside the level: normalised correlation over the patch's mask,
// summed directly over the mask's pixels (the frame's sums once, then one dot product per shift
// and smear; a masked matchTemplate costs a millisecond per smear even on small patches).
void match(const cv::Mat& level, const Patch& p, cv::Point centre, int radius,
           const std::vector<cv::Point2d>& smears, Hit& best) {
    const cv::Point at = p.origin + centre;
    const int x0 = std::max(-radius, -at.x), y0 = std::max(-radius, -at.y);
    const int x1 = std::min(radius, level.cols - p.image.cols - at.x);
    const int y1 = std::min(radius, level.rows - p.image.rows - at.y);
    if (x1 < x0 || y1 < y0) return;
    const int cols = x1 - x0 + 1, rows = y1 - y0 + 1;
    std::vector<cv::Point> on;
    cv::findNonZero(p.mask, on);
    if (on.size() < 64) return;
    const std::size_t n = on.size();
    std::vector<std::ptrdiff_t> offset(n);
    for (std::size_t i = 0; i < n; ++i)
        offset[i] = std::ptrdiff_t(on[i].y) * std::ptrdiff_t(level.step) + on[i].x;
    auto base = [&](int dx, int dy) { return level.ptr(at.y + dy) + at.x + dx; };
    // The frame's spread under the mask at each shift.
    std::vector<double> spread(std::size_t(cols) * rows);
    for (int dy = y0; dy <= y1; ++dy)
        for (int dx = x0; dx <= x1; ++dx) {
            const unsigned char* b = base(dx, dy);
            std::int64_t a = 0, aa = 0;
            for (std::size_t i = 0; i < n; ++i) {
                const int v = b[offset[i]];
                a += v, aa += v * v;
            }
            spread[std::size_t(dy - y0) * cols + (dx - x0)] =
                std::max(double(aa) - double(a) * double(a) / double(n), 1e-6);
        }
    cv::Mat blurred;
    std::vector<float> t(n);
    std::vector<double> scores(spread.size());
    for (const cv::Point2d s : smears) {
        cv::filter2D(p.image, blurred, CV_32F, lineKernel(s), cv::Point(-1, -1), 0,
                     cv::BORDER_REPLICATE);
        double mean = 0;
        for (std::size_t i = 0; i < n; ++i)
            mean += t[i] = blurred.at<float>(on[i]);
        mean /= double(n);
        double norm = 0;
        for (auto& v : t) {
            v = float(v - mean);
            norm += double(v) * v;
        }
        if (norm < 1e-6) continue;
        for (int dy = y0; dy <= y1; ++dy)
            for (int dx = x0; dx <= x1; ++dx) {
                const unsigned char* b = base(dx, dy);
                float dot = 0;
                for (std::size_t i = 0; i < n; ++i)
                    dot += t[i] * float(b[offset[i]]);
                const std::size_t k = std::size_t(dy - y0) * cols + (dx - x0);
                scores[k] = dot / std::sqrt(spread[k] * norm);
            }
        const int top = int(std::max_element(scores.begin(), scores.end()) - scores.begin());
        if (scores[top] <= best.score) continue;
        const int tx = top % cols, ty = top / cols;
        // Sub-pixel: a parabola through the neighbours.
        auto vertex = [](double l, double mid, double r) {
            const double d = l - 2 * mid + r;
            return d < 0 ? std::clamp(0.5 * (l - r) / d, -0.5, 0.5) : 0.0;
        };
        double ox = 0, oy = 0;
        if (tx > 0 && tx < cols - 1) ox = vertex(scores[top - 1], scores[top], scores[top + 1]);
        if (ty > 0 && ty < rows - 1)
            oy = vertex(scores[top - cols], scores[top], scores[top + cols]);
        best.score = scores[top];
        best.shift = cv::Point2d(centre.x + x0 + tx + ox, centre.y + y0 + ty + oy);
        best.smear = s;
    }
}

std::vector<cv::Point2d> smearsAround(cv::Point2d s, double lengthStep, double turn) {
    const double len = cv::norm(s), a = std::atan2(s.y, s.x);
    std::vector<cv::Point2d> out;
    for (double dl : {-lengthStep, 0.0, lengthStep})
        for (double da : {-turn, 0.0, turn}) {
            const double l = len + dl;
            if (l < 0 || (len == 0 && da != 0)) continue;
            out.emplace_back(l * std::cos(a + da), l * std::sin(a + da));
        }
    return out;
}

// Normalised correlation of the patch, smeared, placed as it is, with the level over its mask.
double correlation(const cv::Mat& level, const Patch& p, cv::Point2d smear) {
    const cv::Rect r(p.origin, p.image.size());
    if ((r & cv::Rect(0, 0, level.cols, level.rows)) != r) return -1;
    cv::Mat f, blurred;
    level(r).convertTo(f, CV_32F);
    cv::filter2D(p.image, blurred, CV_32F, lineKernel(smear), cv::Point(-1, -1), 0,
                 cv::BORDER_REPLICATE);
    cv::Scalar mf, df, mt, dt;
    cv::meanStdDev(f, mf, df, p.mask);
    cv::meanStdDev(blurred, mt, dt, p.mask);
    if (df[0] < 1e-3 || dt[0] < 1e-3) return -1;
    const cv::Mat a = f - mf[0], b = blurred - mt[0];
    return cv::mean(a.mul(b), p.mask)[0] / (df[0] * dt[0]);
}

} // namespace

cv::Mat lineKernel(cv::Point2d smear) {
    const double len = cv::norm(smear);
    if (len < 1) return cv::Mat::ones(1, 1, CV_32F);
    const int size = int(std::ceil(len)) | 1;
    cv::Mat k = cv::Mat::zeros(size, size, CV_32F);
    const cv::Point2d u = smear / len, c(size / 2, size / 2);
    for (int i = 0; i <= 4 * size; ++i) {
        const cv::Point2d p = c + u * (len * (double(i) / (4 * size) - 0.5));
        k.at<float>(std::clamp(int(std::lround(p.y)), 0, size - 1),
                    std::clamp(int(std::lround(p.x)), 0, size - 1)) += 1;
    }
    return k / cv::sum(k)[0];
}

std::optional<Reacquired> reacquire(const PreparedTarget& t, const cv::Matx33d& last,
                                    cv::Point2d expected, int frames,
                                    const std::vector<cv::Mat>& pyramid, double threshold) {
    const int levels = int(pyramid.size()) / 2;
    if (levels < 1 || frames < 1) return std::nullopt;
    const cv::Mat marker = t.image();
    if (marker.empty()) return std::nullopt;
    const double side = shorterSide(quadOf(last, t));
    const double move = cv::norm(expected) / frames;
    // The longest smear looked for, frame px: somewhat beyond the move, within what leaves the
    // page enough inside to match.
    const double maxSmear = std::min(1.25 * move + 16, 0.4 * side);
    // The coarsest level where the page's shorter side keeps 20 px, and 12 px inside the margin
    // the longest smear needs; level l is 2^-(l+1) of the frame.
    int coarse = 0;
    for (int l = levels - 1; l > 0; --l) {
        const double s = std::ldexp(1.0, -(l + 1));
        if (side * s >= 20 && side * s - 2 * (std::ceil(maxSmear * s / 2) + 1) >= 12) {
            coarse = l;
            break;
        }
    }
    // How far from the expected place it is looked for, frame px: the prediction misses by up
    // to half the move at a turn; at least 40 px, for a page that starts moving suddenly.
    const double radius = std::min(240.0, std::max(40.0, 16 + 0.75 * move) * frames);

    double s = std::ldexp(1.0, -(coarse + 1));
    Hit best;
    {
        const int inset = int(std::ceil(maxSmear * s / 2)) + 1;
        const auto p = render(t, marker, toLevel(s) * last, inset, inset);
        if (!p) return std::nullopt;
        // Smears along eight directions; in the next frame only those near the line of the
        // expected move (a turn keeps to it, a swerve of more than 30 degrees in a frame is
        // rare).
        std::vector<cv::Point2d> smears{{0, 0}};
        const double step = std::max(1.5, maxSmear * s / 6),
                     along = std::atan2(expected.y, expected.x);
        for (double l = step; l <= maxSmear * s + 1e-9; l += step)
            for (int d = 0; d < 8; ++d) {
                const double a = d * Pi / 8;
                const double off = std::abs(std::remainder(a - along, Pi));
                if (frames == 1 && move > 8 && off > Pi / 6) continue;
                smears.emplace_back(l * std::cos(a), l * std::sin(a));
            }
        const cv::Point2d c = expected * s;
        match(pyramid[2 * coarse], *p, cv::Point(cvRound(c.x), cvRound(c.y)),
              int(std::ceil(radius * s)), smears, best);
        if (best.score < threshold - 0.2) return std::nullopt;
    }
    // Finer levels down to the half-size frame, each around the last one's best.
    for (int l = coarse - 1; l >= 0; --l) {
        s *= 2;
        const double len = 2 * cv::norm(best.smear) + 3;
        const int inset = int(std::ceil(len / 2)) + 1;
        const auto p = render(t, marker, toLevel(s) * last, inset, inset);
        if (!p) return std::nullopt;
        Hit finer;
        const cv::Point2d c = best.shift * 2;
        // At half size the quarter's smear doubled: the alignment below settles the rest.
        match(pyramid[2 * l], *p, cv::Point(cvRound(c.x), cvRound(c.y)), l > 0 ? 2 : 1,
              l > 0 ? smearsAround(best.smear * 2, 1.5, Pi / 16)
                    : std::vector<cv::Point2d>{best.smear * 2},
              finer);
        if (finer.score < 0) return std::nullopt;
        best = finer;
    }
    // The whole homography at the half-size frame: the smeared marker aligned by its
    // correlation with the frame, so the page may turn and tilt a little as it moves (six
    // iterations: fifteen cost twice as much for the same corners).
    const cv::Mat& half = pyramid[0];
    const cv::Matx33d toHalf = toLevel(0.5);
    const int inset = int(std::ceil(cv::norm(best.smear) / 2)) + 1;
    const auto p = render(t, marker, translation(best.shift) * toHalf * last, inset, inset);
    if (!p) return std::nullopt;
    cv::Mat templ;
    cv::filter2D(p->image, templ, -1, lineKernel(best.smear), cv::Point(-1, -1), 0,
                 cv::BORDER_REPLICATE);
    const cv::Rect roi = cv::Rect(p->origin - cv::Point(8, 8), p->image.size() + cv::Size(16, 16)) &
                         cv::Rect(0, 0, half.cols, half.rows);
    cv::Mat inputMask = cv::Mat::zeros(roi.size(), CV_8U);
    const cv::Rect placed =
        cv::Rect(p->origin - roi.tl(), p->image.size()) & cv::Rect(0, 0, roi.width, roi.height);
    p->mask(placed - (p->origin - roi.tl())).copyTo(inputMask(placed));
    cv::Mat W = cv::Mat::eye(3, 3, CV_32F);
    W.at<float>(0, 2) = float(p->origin.x - roi.x);
    W.at<float>(1, 2) = float(p->origin.y - roi.y);
    bool converged = true;
    try {
        cv::findTransformECC(
            templ, half(roi), W, cv::MOTION_HOMOGRAPHY,
            cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 6, 1e-4), inputMask,
            1);
    } catch (const cv::Exception&) {
        converged = false; // the match's own place is still checked below
    }
    const cv::Matx33d Wd = cv::Matx33f(W);
    const cv::Matx33d aligned = toHalf.inv() * translation(cv::Point2d(roi.tl())) * Wd *
                                translation(-cv::Point2d(p->origin)) * translation(best.shift) *
                                toHalf * last;
    // The match's move taken as the page sliding in its own plane (as when the camera pans), so
    // its foreshortening follows; the alignment stands instead when it fits the frame better
    // and keeps near that place and shape (a smeared page gives it little hold along the smear).
    const cv::Point2d mid(t.working.width / 2.0, t.working.height / 2.0);
    const cv::Point2d o = apply(last, mid), jx = apply(last, mid + cv::Point2d(1, 0)) - o,
                      jy = apply(last, mid + cv::Point2d(0, 1)) - o;
    const cv::Matx22d J(jx.x, jy.x, jx.y, jy.y);
    const cv::Vec2d slide = J.inv() * cv::Vec2d(best.shift.x / 0.5, best.shift.y / 0.5);
    const cv::Matx33d matched = last * translation({slide[0], slide[1]});
    const auto a = quadOf(aligned, t), b = quadOf(matched, t);
    const cv::Point2d drift = (a[0] + a[1] + a[2] + a[3] - b[0] - b[1] - b[2] - b[3]) / 4;
    double bend = 0;
    for (int i = 0; i < 4; ++i)
        bend = std::max(bend, cv::norm(a[i] - b[i] - drift));
    auto correlationAt = [&](const cv::Matx33d& H) {
        const auto p = render(t, marker, toHalf * H, inset, inset);
        return p ? correlation(half, *p, best.smear) : -1.0;
    };
    const double cm = correlationAt(matched);
    const double ca =
        converged && cv::norm(drift) < 8 && bend < 0.15 * side ? correlationAt(aligned) : -1.0;
    const cv::Matx33d H = ca > cm ? aligned : matched;
    Reacquired out{H, best.smear / 0.5, std::max(ca, cm)};
    if (out.correlation < threshold) return std::nullopt;
    return out;
}

} // namespace engine::tracking::detail
