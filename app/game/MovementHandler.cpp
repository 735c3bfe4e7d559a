/*
 * Steers a creature with two routines started together: one drives the body until the mouth
 * arrives, the other keeps turning it to the target. Both read _TargetDirection afresh each frame.
 * Arrival ends only the drive, so the turning goes on until StopTurn or a new StartMove. The flags
 * and steering values are left for other components to poll, and the two events mark the start and
 * the end of a move.
 */
#include "app/game/MovementHandler.h"

#include "engine/core/Time.h"

#include <cmath>

namespace VarnelStudio::Tools {

using engine::quat;
using engine::vec3;
namespace math = engine::math;

void MovementHandler::StartMove(vec3 targetDirection, engine::SceneObject& mouth) {
    _TargetDirection = targetDirection;
    if (!_Rigid) _Rigid = get<engine::PhysicsBody>();
    // The old routine has to go first, or two of them would set the velocity of the same body.
    if (_MoveRoutine) stopRoutine(_MoveRoutine);
    // The mouth is handed over as a reference object so that the routine can notice, frames later,
    // that it is gone.
    _MoveRoutine = startRoutine(MoveRoutine(engine::Ref<engine::SceneObject>(&mouth)));
    if (_TurnRoutine) stopRoutine(_TurnRoutine);
    _TurnRoutine = startRoutine(TurnRoutine());
    _IsMoveToDirection = true;
    _IsAlreadyOnTarget = false;
    OnStartMove.raise();
}

// Clears the arrival flag as well, so a caller must read IsAlreadyOnTarget before stopping.
// OnEndMove is not raised for a move cut short.
void MovementHandler::StopMove() {
    if (_MoveRoutine) stopRoutine(_MoveRoutine);
    _IsMoveToDirection = false;
    _IsAlreadyOnTarget = false;
}

void MovementHandler::StopTurn() {
    if (_TurnRoutine) stopRoutine(_TurnRoutine);
    _IsMoveToDirection = false;
    _IsAlreadyOnTarget = false;
}

engine::Routine MovementHandler::MoveRoutine(engine::Ref<engine::SceneObject> mouth) {
    // Any start value of at least ArriveDistance would do; it only lets the loop run its first
    // pass.
    float distanceToTarget = 100;
    co_await engine::wait::seconds(StartDelay);
    // A NaN distance fails the comparison and ends the loop as well.
    while (distanceToTarget >= ArriveDistance) {
        if (!mouth) co_return; // the mouth went away: nothing left to steer by
        const vec3 p = transform().position();
        const vec3 m = mouth->transform().position();
        const vec3 t = _TargetDirection;
        vec3 drive = transform().forward() * _Speed;
        // Compares how far the target and the mouth are from the body's origin. With the mouth 0.5
        // ahead, a target 2 away is approached forwards and one 0.4 away backwards; equal
        // distances also give backwards.
        if (!(math::distance(p, t) > math::distance(p, m))) drive = -drive;
        const float dt = engine::Time::frameTime();
        if (_Rigid) _Rigid->setVelocity(drive * dt);
        distanceToTarget = math::distance(t, m);
        _TimeToReachTarget = distanceToTarget / (_Speed * dt);
        co_await engine::wait::nextFrame();
    }
    // The body would keep its last velocity without this, since no later pass sets it.
    if (_Rigid) _Rigid->setVelocity(vec3(0));
    _IsMoveToDirection = false;
    // Set before the event, so listeners already see the move as finished.
    _IsAlreadyOnTarget = true;
    OnEndMove.raise();
}

engine::Routine MovementHandler::TurnRoutine() {
    co_await engine::wait::seconds(StartDelay);
    for (;;) {
        const vec3 toTarget = _TargetDirection - transform().position();
        const float length = math::magnitude(toTarget);
        const quat current = transform().rotation();
        // Standing on the target gives no direction to face: keep the facing it has.
        const quat wanted = length > 0.00001f ? math::lookRotation(toTarget / length) : current;
        const float dt = engine::Time::frameTime();
        // Turns by a share of the remaining angle, so the turn slows as it closes: rotation speed
        // 2 and a frame of 0.02 seconds give 4 percent.
        const quat now = math::slerp(current, wanted, dt * _RotationSpeed);
        transform().setRotation(now);

        const vec3 a = now * math::Forward;
        const vec3 b = wanted * math::Forward;
        // These are the y and z parts of the cross product of the new facing and the wanted one;
        // their signs tell to which side the target lies.
        const float cy = a.z * b.x - a.x * b.z;
        const float cz = a.x * b.y - a.y * b.x;
        // Nearly aligned, the value eases to zero, by a tenth per frame at 0.02 seconds. Otherwise
        // its size is one minus the cross part: cy 0.2 gives -0.8 and cy 0.5 gives -0.5.
        if (cy > -0.1f && cy < 0.1f)
            _Horizontal += (0 - _Horizontal) * math::clamp01(dt * 5);
        else
            _Horizontal = -math::sign(cy) * (1 - std::abs(cy));
        // The easing is also scaled by the value itself, so it slows near zero: from 0.5, a frame
        // of 0.02 seconds takes off 5 percent and leaves 0.475.
        if (cz > -0.1f && cz < 0.1f)
            _Vertical += (0 - _Vertical) * math::clamp01(std::abs(_Vertical) * dt * 5);
        else
            _Vertical = -math::sign(cz) * (1 - std::abs(cz));
        co_await engine::wait::nextFrame();
    }
}

} // namespace VarnelStudio::Tools
