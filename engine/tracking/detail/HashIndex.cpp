#include "engine/tracking/detail/HashIndex.h"

#include <algorithm>
#include <cstring>

namespace engine::tracking::detail {

namespace {

inline std::uint32_t piece(const std::array<std::uint64_t, 4>& d, int t) {
    // Piece 5, for example, is bits 16 to 31 of word 1.
    return static_cast<std::uint32_t>(d[t / 4] >> (16 * (t % 4))) & 0xffffu;
}

inline std::array<std::uint64_t, 4> load(const unsigned char* row) {
    std::array<std::uint64_t, 4> d;
    std::memcpy(d.data(), row, 32);
    return d;
}

// Inlined into the query, so it counts with the query's popcount instruction.
__attribute__((always_inline)) inline int distance(const std::array<std::uint64_t, 4>& a,
                                                   const std::array<std::uint64_t, 4>& b) {
    return __builtin_popcountll(a[0] ^ b[0]) + __builtin_popcountll(a[1] ^ b[1]) +
           __builtin_popcountll(a[2] ^ b[2]) + __builtin_popcountll(a[3] ^ b[3]);
}

} // namespace

void HashIndex::build(const std::vector<const cv::Mat*>& descriptors, const std::vector<int>& ids) {
    _desc.clear();
    _owner.clear();
    _local.clear();
    for (std::size_t i = 0; i < descriptors.size(); ++i) {
        const cv::Mat& m = *descriptors[i];
        for (int r = 0; r < m.rows; ++r) {
            _desc.push_back(load(m.ptr<unsigned char>(r)));
            _owner.push_back(ids[i]);
            _local.push_back(r);
        }
    }
    for (int t = 0; t < Tables; ++t) {
        auto& start = _start[t];
        auto& entries = _entries[t];
        start.assign(65537, 0);
        for (const auto& d : _desc)
            ++start[piece(d, t) + 1];
        for (int k = 0; k < 65536; ++k)
            start[k + 1] += start[k];
        entries.resize(_desc.size());
        std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
        for (std::uint32_t i = 0; i < _desc.size(); ++i)
            entries[fill[piece(_desc[i], t)]++] = i;
    }
}

// Debian's OpenCV and compilers target baseline x86-64; pick the popcount instruction at run time.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) &&                             \
    !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("popcnt", "default")))
#endif
void HashIndex::query(const cv::Mat& queries, int maxDistance, float ratio,
                      std::vector<Hit>& hits) const {
    hits.assign(queries.rows, Hit{});
    if (_desc.empty()) return;
    // The tables and descriptors are far larger than the caches and each query reads them at
    // random: queries go in batches, each step's memory asked for ahead of the step that reads it
    // (bucket bounds, then bucket entries, then the descriptors), so the waits overlap.
    constexpr int Batch = 32;
    struct Bucket {
        std::uint32_t begin = 0, end = 0;
    };
    std::array<std::array<std::uint64_t, 4>, Batch> d;
    std::array<std::array<std::uint32_t, Tables>, Batch> keys;
    std::array<std::array<Bucket, Tables>, Batch> buckets;
    thread_local std::vector<std::pair<int, std::uint32_t>> seen;
    for (int q0 = 0; q0 < queries.rows; q0 += Batch) {
        const int n = std::min(Batch, queries.rows - q0);
        for (int i = 0; i < n; ++i) {
            d[i] = load(queries.ptr<unsigned char>(q0 + i));
            for (int t = 0; t < Tables; ++t) {
                keys[i][t] = piece(d[i], t);
                __builtin_prefetch(&_start[t][keys[i][t]]);
            }
        }
        for (int i = 0; i < n; ++i)
            for (int t = 0; t < Tables; ++t) {
                const auto& start = _start[t];
                const std::uint32_t key = keys[i][t];
                Bucket b{start[key], start[key + 1]};
                // A key shared by very many descriptors tells little and costs much.
                if (b.end - b.begin > MaxBucket) b = {};
                buckets[i][t] = b;
                if (b.end > b.begin) __builtin_prefetch(&_entries[t][b.begin]);
            }
        for (int i = 0; i < n; ++i)
            for (int t = 0; t < Tables; ++t) {
                const std::uint32_t* e = _entries[t].data();
                for (std::uint32_t k = buckets[i][t].begin; k < buckets[i][t].end; ++k)
                    __builtin_prefetch(&_desc[e[k]]);
            }
        for (int i = 0; i < n; ++i) {
            // A clear lead is asked over the runner-up of the best's own target and over any
            // other target's, unless that one is the same feature (pages of one product line, a
            // logo on each, share print): that says which page it is no less for being on the
            // other one too, and the verification tells them apart.
            int best = 257;
            std::uint32_t bestIdx = 0;
            seen.clear();
            for (int t = 0; t < Tables; ++t) {
                const std::uint32_t* e = _entries[t].data();
                for (std::uint32_t k = buckets[i][t].begin; k < buckets[i][t].end; ++k) {
                    const int dist = distance(_desc[e[k]], d[i]);
                    seen.emplace_back(dist, e[k]);
                    if (dist < best) {
                        best = dist;
                        bestIdx = e[k];
                    }
                }
            }
            if (best > maxDistance) continue; // no match, whatever the runner-up
            int second = 257;
            const auto& b = _desc[bestIdx];
            for (const auto& [dist, idx] : seen) {
                if (idx == bestIdx || dist >= second) continue;
                if (_owner[idx] != _owner[bestIdx] && distance(_desc[idx], b) <= SharedFeature)
                    continue;
                second = dist;
            }
            if (second > 256 || best < ratio * second)
                hits[q0 + i] = Hit{_owner[bestIdx], _local[bestIdx], best};
        }
    }
}

} // namespace engine::tracking::detail
