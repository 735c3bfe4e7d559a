#pragma once
// Places timed sound blocks on a sound track that is written front to back, so that a sample
// stamped t plays at t in the recording: gaps become silence, overlaps are cut, and small jitter
// in the stamps is ignored (blocks then follow each other without a seam).
#include <cstdint>

namespace engine::detail {

struct AudioPlacement {
    std::int64_t silenceBefore = 0; // sample frames of silence to write first
    std::int64_t skip = 0;          // sample frames to drop from the front of the block
};

// `written`: frames already on the track; `start`: the block's first frame on the track's
// clock (time × rate); `frames`: its length. `tolerance`: largest offset taken as jitter.
AudioPlacement placeAudio(std::int64_t written, std::int64_t start, std::int64_t frames,
                          std::int64_t tolerance);

} // namespace engine::detail
