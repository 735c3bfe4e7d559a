#pragma once
// Nearest binary descriptors among every target's, through hash tables keyed by 16-bit pieces of
// the descriptor (a descriptor within a few bits of a stored one shares at least one piece).
// A brute-force Hamming matcher over hundreds of targets costs far more per frame.
#include <opencv2/core.hpp>

#include <array>
#include <cstdint>
#include <vector>

namespace engine::tracking::detail {

class HashIndex {
public:
    static constexpr int Tables = 8;
    static constexpr std::uint32_t MaxBucket = 40;
    // Descriptors of two targets this close are one feature of print they share.
    static constexpr int SharedFeature = 8;

    struct Hit {
        int target = -1; // -1: no match good enough
        int index = -1;  // the keypoint in the target
        int distance = 256;
    };

    // descriptors[i] belongs to target ids[i].
    void build(const std::vector<const cv::Mat*>& descriptors, const std::vector<int>& ids);
    // One hit per query row; matches need distance <= maxDistance and a clear lead on the
    // runner-up (ratio).
    void query(const cv::Mat& queries, int maxDistance, float ratio, std::vector<Hit>& hits) const;
    std::size_t size() const { return _desc.size(); }

private:
    std::vector<std::array<std::uint64_t, 4>> _desc;
    std::vector<int> _owner, _local;
    std::array<std::vector<std::uint32_t>, Tables> _start, _entries;
};

} // namespace engine::tracking::detail
