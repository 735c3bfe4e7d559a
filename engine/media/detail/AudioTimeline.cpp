/*
 * Compares a block's start with the track's length.
 */
#include "engine/media/detail/AudioTimeline.h"

#include <algorithm>

namespace engine::detail {

AudioPlacement placeAudio(std::int64_t written, std::int64_t start, std::int64_t frames,
                          std::int64_t tolerance) {
    AudioPlacement placement;
    // With tolerance 100 and 1000 written, start 1500 gives 500 of silence, start 700 skips 300.
    std::int64_t offset = start - written;
    if (offset > tolerance)
        placement.silenceBefore = offset;
    else if (offset < -tolerance)
        placement.skip = std::min(frames, -offset);
    return placement;
}

} // namespace engine::detail
