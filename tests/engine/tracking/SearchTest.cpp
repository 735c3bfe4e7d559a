// The search's feature detection: the corner threshold it raises on busy frames keeps exactly the
// corners (and descriptors) the lowest threshold would have kept.
#include "Pages.h"

#include "engine/tracking/detail/Cv.h"
#include "engine/tracking/detail/Search.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <tuple>

using namespace tracking_test;
namespace detail = engine::tracking::detail;

namespace {

// Dense lit stones, or thin blades: textures with far more corners than a search keeps.
cv::Mat texture(bool stones, cv::Size size, std::uint32_t seed) {
    cv::RNG rng(seed);
    cv::Mat t(size, CV_8U, cv::Scalar(90));
    // One shape per 40 pixels, 23040 for a 1280x720 picture; the fixed seed draws the same ones
    // each run.
    for (int i = 0; i < size.area() / 40; ++i) {
        const cv::Point p(rng.uniform(0, size.width), rng.uniform(0, size.height));
        const int v = rng.uniform(30, 230);
        if (stones)
            cv::ellipse(t, p, cv::Size(rng.uniform(3, 12), rng.uniform(3, 10)),
                        rng.uniform(0.0, 180.0), 0, 360, cv::Scalar(v), cv::FILLED, cv::LINE_AA);
        else
            cv::line(t, p, p + cv::Point(rng.uniform(-8, 9), -rng.uniform(8, 30)), cv::Scalar(v),
                     rng.uniform(1, 3), cv::LINE_AA);
    }
    return t;
}

// Orders by pyramid level, then x, then y, which lets two detections be compared whatever order
// they came in.
auto byPlace(const cv::KeyPoint& a, const cv::KeyPoint& b) {
    return std::tie(a.octave, a.pt.x, a.pt.y) < std::tie(b.octave, b.pt.x, b.pt.y);
}

} // namespace

// Runs detectFeatures and a plain detectAndCompute on the same picture, each with a detector of
// its own, and demands the same corners and descriptors.
TEST(SearchFeatures, RaisedCornerThresholdKeepsTheCornersOfTheLowest) {
    const cv::Size hd(1280, 720);
    SyntheticPageSettings s = scene({page("m1", marker(1), {0, 0})}, {key(0, {0, 0}, 500)}, 1);
    s.width = hd.width;
    s.height = hd.height;
    const cv::Mat table = detail::toGray(*SyntheticPageFeed(s).render(0).image);
    cv::Mat half = texture(true, hd, 5);
    // Blanks the left 640 columns, so the corners crowd into the right half.
    half(cv::Rect(0, 0, hd.width / 2, hd.height)).setTo(128);
    struct Case {
        const char* name;
        cv::Mat image;
        int features;
        bool raised; // the threshold must have gone up (else the case shows nothing)
    };
    // The strip is 520 of 1280 columns wide, about 0.4 of a frame, and gets 1200 of the 3000
    // features to match.
    const Case cases[] = {
        {"a page on the synthetic table", table, 3000, false},
        {"stones", texture(true, hd, 1), 3000, true},
        {"blades", texture(false, hd, 2), 3000, true},
        {"a strip of stones, its share of features", texture(true, {520, 720}, 3), 1200, true},
        {"stones on one half, plain on the other", half, 3000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto orb = detail::makeSearchDetector(c.features);
        std::vector<cv::KeyPoint> kps;
        cv::Mat desc;
        detail::detectFeatures(c.image, *orb, c.features, kps, desc);
        if (c.raised) {
            EXPECT_GT(orb->getFastThreshold(), 8);
        }
        // A fresh detector, since detectFeatures may have left the first one with a raised
        // threshold.
        auto lowest = detail::makeSearchDetector(c.features);
        std::vector<cv::KeyPoint> want;
        cv::Mat wantDesc;
        lowest->detectAndCompute(c.image, cv::noArray(), want, wantDesc);
        // Keeps two nearly empty results from passing as equal.
        ASSERT_GT(want.size(), 500u);
        // Has to stop the test on a mismatch: the loop below indexes both lists by one count.
        ASSERT_EQ(kps.size(), want.size());
        // Same corners, same descriptors, whatever the order.
        auto order = [](const std::vector<cv::KeyPoint>& k) {
            std::vector<int> idx(k.size());
            for (std::size_t i = 0; i < idx.size(); ++i)
                idx[i] = int(i);
            // Sorts indices, not the keypoints, because row i of the descriptors belongs to
            // keypoint i as detected.
            std::sort(idx.begin(), idx.end(), [&](int a, int b) { return byPlace(k[a], k[b]); });
            return idx;
        };
        const auto a = order(kps), b = order(want);
        // Counts mismatches to report one number instead of thousands of failures. Positions must
        // be equal exactly, and a Hamming distance of 0 means that no descriptor bit differs.
        int differ = 0;
        for (std::size_t i = 0; i < a.size(); ++i)
            differ += kps[a[i]].pt != want[b[i]].pt || kps[a[i]].octave != want[b[i]].octave ||
                      cv::norm(desc.row(a[i]), wantDesc.row(b[i]), cv::NORM_HAMMING) != 0;
        EXPECT_EQ(differ, 0);
    }
}
