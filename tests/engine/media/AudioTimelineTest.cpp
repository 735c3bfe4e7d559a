/*
 * Checks how a timed audio block is placed against what is already written: how many frames of
 * silence go before it and how many of its own frames are dropped.
 */
#include "engine/media/detail/AudioTimeline.h"

#include <gtest/gtest.h>

// Where a timed block lands on a track that has `written` frames, with 1920 frames (40 ms)
// taken as jitter.
TEST(AudioTimeline, GapsBecomeSilenceOverlapsAreCutJitterIsIgnored) {
    struct Case {
        const char* name;
        std::int64_t written, start, frames;
        std::int64_t silence, skip;
    };
    // After a gap, 52000 - 48000 = 4000 exceeds 1920 and becomes silence; 48000 - 40000 = 8000
    // frames of overlap are capped at the block's 800.
    const Case cases[] = {
        {"on time", 48000, 48000, 800, 0, 0},
        {"a little late", 48000, 49000, 800, 0, 0},
        {"a little early", 48000, 47000, 800, 0, 0},
        {"after a gap", 48000, 52000, 800, 4000, 0},
        {"overlapping", 48000, 45000, 4000, 0, 3000},
        {"wholly in the past", 48000, 40000, 800, 0, 800},
        {"before the recording began", 0, -4800, 9600, 0, 4800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto placed = engine::detail::placeAudio(c.written, c.start, c.frames, 1920);
        EXPECT_EQ(placed.silenceBefore, c.silence);
        EXPECT_EQ(placed.skip, c.skip);
    }
}
