#pragma once
// Frame time. The runtime advances it once per frame from its clock; components read it through
// the static accessors, which refer to the running Runtime.
#include <chrono>
#include <memory>

namespace engine {

struct TimeState {
    float frameTime = 0;     // seconds of the last frame, scaled
    float realFrameTime = 0; // seconds of the last frame
    float elapsed = 0;       // scaled seconds since the first frame
    float realElapsed = 0;
    int frameNumber = 0;       // frames started so far; the first frame is 1
    float physicsStep = 0.02f; // physics step
    float maxFrameTime = 1.0f / 3.0f;
    float speed = 1;
};

class Time {
public:
    static float frameTime();
    static float realFrameTime();
    static float elapsed();
    static float realElapsed();
    static int frameNumber();
    static float physicsStep();
    static float speed();
    static void setSpeed(float scale);
};

// Source of frame durations.
class Clock {
public:
    virtual ~Clock() = default;
    // Seconds since the previous call (the first call returns the first frame's length).
    virtual double nextDelta() = 0;
};

class RealClock final : public Clock {
public:
    double nextDelta() override;

private:
    std::chrono::steady_clock::time_point _last{};
    bool _started = false;
};

// Every frame lasts exactly `delta` seconds until changed: tests step exact frames.
class ManualClock final : public Clock {
public:
    explicit ManualClock(double delta = 1.0 / 60.0) : _delta(delta) {}
    void setDelta(double delta) { _delta = delta; }
    double delta() const { return _delta; }
    double nextDelta() override { return _delta; }

private:
    double _delta;
};

} // namespace engine
