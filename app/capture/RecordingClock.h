#pragma once
// The clock of one recording: seconds of the sound mix since the clock was made. The mix moves on
// by each frame's real duration, so this is real time in a running app and stepped time under
// the manual clock; pictures and sound stamped with it stay in sync even after a long frame
// (whose mix is shortened to the frame-time limit, which a wall clock would not be).
#include <cstdint>

namespace varnelar {

class RecordingClock {
public:
    RecordingClock(); // needs the running Runtime; opens its sound device when none is open yet

    double now() const;
    // Where the mix of the current frame begins: the time of what this frame draws.
    double frameStart() const;
    double timeOfSample(std::int64_t sampleFrame) const;
    std::int64_t startSample() const { return _start; }

private:
    std::int64_t _start = 0;
};

} // namespace varnelar
