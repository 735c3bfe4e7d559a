#pragma once
// The search: features of the frame (or a strip of it) matched against every target through the
// hash index, the best-voted targets verified. No state of its own: the same frame, targets and
// tracked pages give the same finds.
#include "engine/tracking/detail/HashIndex.h"
#include "engine/tracking/detail/Target.h"

#include <opencv2/features2d.hpp>

#include <memory>
#include <vector>

namespace engine::tracking::detail {

// The targets a frame is searched for, by id (null where a target is not ready), and their index.
struct TargetSet {
    std::vector<std::shared_ptr<const PreparedTarget>> ready;
    std::shared_ptr<const HashIndex> index = std::make_shared<HashIndex>();
};
TargetSet makeTargetSet(std::vector<std::shared_ptr<const PreparedTarget>> ready);

// A page tracked in a searched frame: the search neither looks for its target nor looks at it.
struct TrackedPage {
    int id;
    std::vector<cv::Point2f> quad;
};

struct Find {
    int id;
    cv::Matx33d H;        // working marker px -> frame px, re-aligned
    double agreement = 0; // the share of its points in view that agree (see refine)
};

// The frame quad of a target's working image under H.
std::vector<cv::Point2f> frameQuad(const PreparedTarget& t, const cv::Matx33d& H);

struct SearchSettings {
    int features = 3000;   // for the whole frame; a strip gets its share
    int maxCandidates = 4; // top-voted targets verified
};

// The frame's feature detector; one per thread that searches.
cv::Ptr<cv::ORB> makeSearchDetector(int features);
// Up to `features` corners of the image and their descriptors, by a detector from
// makeSearchDetector. Its corner threshold is raised as far as keeps the same corners (on grass or
// gravel the lowest threshold finds ten times as many as are kept, at as many times the cost).
// `mask` (empty: everywhere) leaves areas out, clipped glare say.
void detectFeatures(const cv::Mat& image, cv::ORB& orb, int features,
                    std::vector<cv::KeyPoint>& kps, cv::Mat& desc, const cv::Mat& mask = {});

// While nothing is tracked the whole frame is searched. Otherwise the frame is cut into
// overlapping upright strips, more of them the more pages are tracked, and one strip is
// searched in turn: a search frame then costs about as much as the tracking leaves room for,
// and every part of the frame is still searched every few searches.
cv::Rect searchStrip(cv::Size size, int tracked, int turn);

// Of finds in one place (most of one's area covered by another's, or by a tracked page), only the
// best agreeing one is kept: a page of a product line matches its siblings' shared print too.
std::vector<Find> findTargets(const cv::Mat& gray, const cv::Rect& area, cv::ORB& orb,
                              const SearchSettings& settings, const TargetSet& targets,
                              const std::vector<TrackedPage>& tracked);

} // namespace engine::tracking::detail
