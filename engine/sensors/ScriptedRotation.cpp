/*
 * Reports either a fixed rotation or a path sampled at the frame time passed since the last
 * activation or follow call; path results are normalized on the way out.
 */
#include "engine/sensors/ScriptedRotation.h"

#include "engine/core/Runtime.h"
#include "engine/core/Time.h"

namespace engine {

namespace {
float now() {
    return Runtime::tryCurrent() ? Time::elapsed() : 0.0f;
}
} // namespace

void ScriptedRotation::follow(std::function<quat(float)> path) {
    _path = std::move(path);
    _start = now();
}

void ScriptedRotation::activate() {
    RotationSource::activate();
    _start = now();
}

quat ScriptedRotation::rotation() {
    return _path ? math::normalize(_path(now() - _start)) : _rotation;
}

} // namespace engine
