#include "engine/core/Time.h"

#include "engine/core/Runtime.h"

namespace engine {
namespace {
const TimeState& state() {
    static const TimeState none;
    auto* rt = Runtime::tryCurrent();
    return rt ? rt->time() : none;
}
} // namespace

float Time::deltaTime() {
    return state().deltaTime;
}
float Time::unscaledDeltaTime() {
    return state().unscaledDeltaTime;
}
float Time::time() {
    return state().time;
}
float Time::realtimeSinceStartup() {
    return state().realtimeSinceStartup;
}
int Time::frameCount() {
    return state().frameCount;
}
float Time::fixedDeltaTime() {
    return state().fixedDeltaTime;
}
float Time::timeScale() {
    return state().timeScale;
}
void Time::setTimeScale(float scale) {
    Runtime::current().time().timeScale = scale;
}

double RealClock::nextDelta() {
    auto now = std::chrono::steady_clock::now();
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
