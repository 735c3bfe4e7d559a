/*
 * Steadies an object against its parent's jerks, aligns objects with the main camera, swaps two
 * children by distance and loads scene 0 on Return. These behaviours share no state. The dampening
 * stores the world pose at the end of each frame, returns to it in the next and eases from there
 * to the local pose the object started with.
 */
#include "app/viewer/TwitchDampening.h"

#include "engine/core/Runtime.h"
#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "engine/platform/Application.h"
#include "engine/render/Camera.h"

#include <algorithm>
#include <cmath>

namespace varnelar {

using engine::quat;
using engine::vec3;

void TwitchDampening::beforeFirstFrame() {
    _initialLocalRotation = transform().localRotation();
    _initialLocalPosition = transform().localPosition();
    _lastWorldRotation = transform().rotation();
    _lastWorldPosition = transform().position();
}

void TwitchDampening::afterFrame() {
    const float dt = engine::Time::frameTime();
    // Going back to the last world pose turns the parent's movement into a local offset, which the
    // smoothing then shrinks. Without this the object would follow the parent rigidly.
    transform().setRotation(_lastWorldRotation);
    transform().setPosition(_lastWorldPosition);
    transform().setLocalPosition(
        smoothedPosition(transform().localPosition(), _initialLocalPosition, dt));
    transform().setLocalRotation(
        smoothedRotation(transform().localRotation(), _initialLocalRotation, dt));
    _lastWorldRotation = transform().rotation();
    _lastWorldPosition = transform().position();
}

vec3 TwitchDampening::smoothedPosition(vec3 p, vec3 d, float dt) const {
    float s = 1;
    if (_positionSlackDistance > 0) {
        const vec3 gap = p - d;
        s = glm::dot(gap, gap) / (_positionSlackDistance * _positionSlackDistance);
    }
    // The pull grows with the fourth power of gap to slack, so small twitches are barely followed:
    // at half the slack s is 0.25 and the pull 0.0625 of the tension. From the full slack on, or
    // with no slack set, the whole tension applies.
    const float w = std::min(1.0f, s * s) * _positionTension;
    // 1 - w is the share of the gap left after a dt of 1. With w at 0.75, a dt of 0.5 leaves 0.5
    // of it.
    const float t = std::clamp(1 - std::pow(1 - w, dt), 0.0f, 1.0f);
    return p + (d - p) * t;
}

quat TwitchDampening::smoothedRotation(quat q, quat d, float dt) const {
    float s = 1;
    if (_rotationSlackDegrees > 0) {
        // A quaternion and its negative are the same rotation, hence the absolute value. The cap
        // at 1 keeps rounding from pushing acos out of its range. A c of 0.5 means 120 degrees.
        const float c = std::min(1.0f, std::abs(engine::math::dot(q, d)));
        const float degrees = c > 0.999999f ? 0 : 2 * std::acos(c) * 57.29578f;
        s = degrees / _rotationSlackDegrees;
    }
    const float w = std::min(1.0f, s * s) * _rotationTension;
    return engine::math::slerp(q, d, 1 - std::pow(1 - w, dt));
}

void LookAtCamera::beforeFirstFrame() {
    _transform = &sceneObject();
    // Looked up once: if there is no such camera now, afterFrame never turns the object.
    if (auto* camera = engine::Camera::tagged("MainCamera")) cam = &camera->sceneObject();
}

void LookAtCamera::afterFrame() {
    if (!cam) return;
    const quat facing = cam->transform().rotation();
    const bool upsideDown = engine::Application::platform() != engine::Platform::IOS &&
                            engine::Application::deviceModel() == UpsideDownModel;
    const vec3 up = facing * vec3(0, upsideDown ? -1 : 1, 0);
    // The target lies along the camera's own forward axis, so the object faces the same way as the
    // camera rather than towards it.
    transform().lookAt(transform().position() + facing * vec3(0, 0, 1), up);
}

void DIstanceCalculate::onFrame() {
    if (!other) return;
    dist = glm::distance(other->transform().position(), transform().position());
    // A distance of exactly Near still counts as far and shows the first child.
    const bool near = dist < Near;
    auto& children = other->transform();
    if (children.childCount() > 0) children.child(0).sceneObject().setActive(!near);
    if (children.childCount() > 1) children.child(1).sceneObject().setActive(near);
}

void PlayerInputManager::onFrame() {
    if (engine::Input::keyPressed(engine::Key::Return)) engine::scenes().loadScene(0);
}

} // namespace varnelar
