/*
 * Queues copies of mix blocks under one mutex, so the pushing and the pulling side may be
 * different threads. _buffered follows the sample frames in the queue.
 */
#include "engine/audio/MixReader.h"

namespace engine {

bool MixReader::pop(MixBlock& out) {
    std::lock_guard lock(_mutex);
    if (_blocks.empty()) return false;
    out = std::move(_blocks.front());
    _blocks.pop_front();
    // Counted from out, because the queued block has been moved from.
    _buffered -= out.frames();
    return true;
}

std::vector<MixBlock> MixReader::takeAll() {
    std::lock_guard lock(_mutex);
    std::vector<MixBlock> all(std::make_move_iterator(_blocks.begin()),
                              std::make_move_iterator(_blocks.end()));
    _blocks.clear();
    _buffered = 0;
    return all;
}

std::int64_t MixReader::bufferedFrames() const {
    std::lock_guard lock(_mutex);
    return _buffered;
}

std::int64_t MixReader::droppedFrames() const {
    std::lock_guard lock(_mutex);
    return _dropped;
}

void MixReader::push(const MixBlock& block) {
    std::lock_guard lock(_mutex);
    _blocks.push_back(block);
    _buffered += block.frames();
    // With a capacity of 1000, a second block of 800 pushes out the first; a single block of 1600
    // stays.
    while (_buffered > _capacity && _blocks.size() > 1) {
        _buffered -= _blocks.front().frames();
        _dropped += _blocks.front().frames();
        _blocks.pop_front();
    }
}

} // namespace engine
