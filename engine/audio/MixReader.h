#pragma once
// The mix tap: what the listener heard, block by block, with its place in time. The device
// pushes one block per render (one per frame in the frame loop); a consumer such as the video
// recorder pulls them, on any thread, from a bounded buffer of its own.
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace engine {

struct MixBlock {
    static constexpr int Rate = 48000;
    static constexpr int Channels = 2;

    std::int64_t firstSample = 0; // sample frames the device rendered before this block
    std::int64_t frame = 0;       // the frame number that rendered it (0 outside a frame loop)
    std::vector<float> samples;   // interleaved left/right, Rate sample frames per second

    std::int64_t frames() const { return std::int64_t(samples.size()) / Channels; }
    double startSeconds() const { return double(firstSample) / Rate; }
    double endSeconds() const { return double(firstSample + frames()) / Rate; }
};

// A bounded queue of mix blocks. When the consumer falls behind, the oldest blocks are dropped
// and counted; the next block's firstSample shows the gap, so a recorder can fill it with silence.
class MixReader {
public:
    explicit MixReader(std::int64_t capacityFrames) : _capacity(capacityFrames) {}

    // The oldest waiting block; false when none waits.
    bool pop(MixBlock& out);
    std::vector<MixBlock> takeAll();

    std::int64_t capacityFrames() const { return _capacity; }
    std::int64_t bufferedFrames() const;
    std::int64_t droppedFrames() const;

    // Called by the device after each render; the newest block is always kept.
    void push(const MixBlock& block);

private:
    mutable std::mutex _mutex;
    std::deque<MixBlock> _blocks;
    std::int64_t _capacity;
    std::int64_t _buffered = 0;
    std::int64_t _dropped = 0;
};

} // namespace engine
