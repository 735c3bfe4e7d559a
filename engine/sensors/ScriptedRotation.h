#pragma once
// A rotation set by the test or script, directly or as a function of frame time.
#include "engine/sensors/DeviceRotation.h"

#include <functional>

namespace engine {

class ScriptedRotation final : public RotationSource {
public:
    explicit ScriptedRotation(bool gyroscope = true) : _gyroscope(gyroscope) {}
    void set(quat rotation) {
        _rotation = rotation;
        _path = nullptr;
    }
    // `path(seconds)` with seconds of frame time since activation.
    void follow(std::function<quat(float)> path);

    void activate() override;
    bool hasGyroscope() const override { return _gyroscope; }
    quat rotation() override;

private:
    quat _rotation = math::Identity;
    std::function<quat(float)> _path;
    float _start = 0;
    bool _gyroscope;
};

} // namespace engine
