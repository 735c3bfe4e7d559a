/*
 * Each frame turns and steps the object towards _Target, and on arrival asks SetTarget for the
 * next waypoint. The mode decides how that choice is made, with counter holding the place in the
 * list between calls. Until something sets _Target, the object stays where it is.
 */
#include "app/game/MoveToTarget.h"

#include "engine/core/Log.h"
#include "engine/core/Operations.h"
#include "engine/core/Random.h"
#include "engine/core/Time.h"

#include <string>

namespace varnelar {

using engine::vec3;
namespace math = engine::math;

namespace {

const auto operations = engine::operationsOf<MoveToTarget>("MoveToTarget")
                            .add("StartMove", &MoveToTarget::StartMove)
                            .add("SetTargetToExactPoint", &MoveToTarget::SetTargetToExactPoint);

} // namespace

const char* enumLabel(MoveType type) {
    switch (type) {
    case MoveType::RANDOM_TARGET:
        return "RANDOM_TARGET";
    case MoveType::SEQUENTIAL_TARGET:
        return "SEQUENTIAL_TARGET";
    case MoveType::ONCE:
        return "ONCE";
    case MoveType::MOVE_TO_EXACT_POINT:
        return "MOVE_TO_EXACT_POINT";
    }
    return "";
}

void MoveToTarget::beforeFirstFrame() {
    if (_IsStartImmediately) SetTarget();
}

void MoveToTarget::SetTargetToExactPoint(int targetID) {
    // A bad index leaves both the mode and the current target as they were.
    if (targetID < 0 || targetID >= static_cast<int>(_TargetsPoint.size())) {
        engine::Log::warning("MoveToTarget: no waypoint " + std::to_string(targetID));
        return;
    }
    _MoveType = MoveType::MOVE_TO_EXACT_POINT;
    _Target = _TargetsPoint[static_cast<std::size_t>(targetID)];
}

void MoveToTarget::SetTarget() {
    const int n = static_cast<int>(_TargetsPoint.size());
    switch (_MoveType) {
    case MoveType::RANDOM_TARGET: {
        const int b = engine::Random::range(0, n);
        // This mode leaves counter alone, so from its initial 0 the test fails only for an empty
        // list, which keeps the old target.
        if (counter < n) _Target = _TargetsPoint[static_cast<std::size_t>(b)];
        break;
    }
    case MoveType::SEQUENTIAL_TARGET:
        if (counter < n) _Target = _TargetsPoint[static_cast<std::size_t>(counter)];
        // With three waypoints the index runs 0, 1, 2, then 0 again.
        if (++counter >= n) counter = 0;
        break;
    case MoveType::ONCE:
        // With three waypoints the fourth call finds counter at 3 and disables the component,
        // leaving the last target set.
        if (counter >= n) setEnabled(false);
        if (counter < n) _Target = _TargetsPoint[static_cast<std::size_t>(counter)];
        ++counter;
        break;
    case MoveType::MOVE_TO_EXACT_POINT:
        break;
    }
}

void MoveToTarget::Move() {
    if (!_Target) return;
    const vec3 target = _Target->transform().position();
    const vec3 v = target - transform().position();
    const float dt = engine::Time::frameTime();
    const vec3 facing = math::rotateTowards(transform().forward(), v, _RotationDelta * dt,
                                            _RotationMagnitudeDelta * dt);
    // On the point itself there is nothing to face: keep the facing.
    if (math::dot(v, v) > 1e-10f && math::dot(facing, facing) > 1e-10f)
        transform().setRotation(math::lookRotation(facing));
    // Scaling by frame time keeps the speed independent of frame rate: speed 5 over 0.02 s moves
    // at most 0.1 units.
    transform().setPosition(math::stepTowards(transform().position(), target, _Speed * dt));
    // Exact-point mode skips this, so it closes in fully instead of switching at
    // _MinimumDistanceToTarget.
    if (_MoveType != MoveType::MOVE_TO_EXACT_POINT &&
        math::distance(transform().position(), target) <= _MinimumDistanceToTarget)
        SetTarget();
}

} // namespace varnelar
