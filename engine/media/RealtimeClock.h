#pragma once
// The clock of one recording: seconds of real (steady) time since the clock was made. Picture
// and sound inputs stamp what they commit with the same clock, which keeps them in sync.
#include <chrono>

namespace engine {

class RealtimeClock {
public:
    RealtimeClock() : _start(std::chrono::steady_clock::now()) {}

    double now() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - _start).count();
    }

private:
    std::chrono::steady_clock::time_point _start;
};

} // namespace engine
