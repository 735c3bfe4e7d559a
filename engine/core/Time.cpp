/*
 * Serves the static time accessors from the running Runtime and measures real frame lengths.
 */
#include "engine/core/Time.h"

#include "engine/core/Runtime.h"

namespace engine {
namespace {
const TimeState& state() {
    // Without a runtime, reads get the defaults: speed 1, physics step 0.02, the rest of the clock
    // at zero.
    static const TimeState none;
    auto* rt = Runtime::tryCurrent();
    return rt ? rt->time() : none;
}
} // namespace

float Time::frameTime() {
    return state().frameTime;
}
float Time::realFrameTime() {
    return state().realFrameTime;
}
float Time::elapsed() {
    return state().elapsed;
}
float Time::realElapsed() {
    return state().realElapsed;
}
int Time::frameNumber() {
    return state().frameNumber;
}
float Time::physicsStep() {
    return state().physicsStep;
}
float Time::speed() {
    return state().speed;
}
void Time::setSpeed(float scale) {
    Runtime::current().time().speed = scale;
}

double RealClock::nextDelta() {
    auto now = std::chrono::steady_clock::now();
    // The first call has no earlier reading to subtract, so it returns a nominal 1/60 second.
    if (!_started) {
        _started = true;
        _last = now;
        return 1.0 / 60.0;
    }
    double d = std::chrono::duration<double>(now - _last).count();
    _last = now;
    return d;
}

} // namespace engine
