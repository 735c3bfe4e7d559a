#pragma once
// A value going from one end to the other over a duration along an easing curve. Plain: the
// owner advances it. Overshooting curves (back, elastic) go past the ends between them.
#include "engine/core/Math.h"
#include "engine/tween/Ease.h"

#include <algorithm>

namespace engine {

inline float interpolate(float a, float b, float t) {
    return math::mixFree(a, b, t);
}
inline vec3 interpolate(vec3 a, vec3 b, float t) {
    return a + (b - a) * t;
}
inline quat interpolate(quat a, quat b, float t) {
    return math::slerpFree(a, b, t);
}

template <class T> class ValueTween {
public:
    // A duration at or below zero ends at the first advance.
    ValueTween(T from, T to, float duration, Ease curve = Ease::Linear)
        : _from(from), _to(to), _duration(std::max(duration, 0.0f)), _curve(curve), _value(from) {}

    // Moves on by `seconds` (negative counts as zero) and returns the new value.
    const T& advance(float seconds) {
        if (seconds > 0) _elapsed = std::min(_elapsed + seconds, _duration);
        _started = true;
        _value = done() ? _to : interpolate(_from, _to, ease(_curve, progress()));
        return _value;
    }

    const T& value() const { return _value; }
    const T& from() const { return _from; }
    const T& to() const { return _to; }
    float duration() const { return _duration; }
    float elapsed() const { return _elapsed; }
    float progress() const {
        return _duration > 0 ? _elapsed / _duration : (_started ? 1.0f : 0.0f);
    }
    bool done() const { return _started && _elapsed >= _duration; }

private:
    T _from, _to;
    float _duration;
    Ease _curve;
    T _value;
    float _elapsed = 0;
    bool _started = false;
};

} // namespace engine
