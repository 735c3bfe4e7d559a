#pragma once
// Steering of a swimming creature: turns it towards a target point and drives its physics body
// forwards (or backwards once the mouth has overshot) until the mouth is within 0.3 units,
// publishing two steering values for the animation driver while it turns.
#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/Fields.h"
#include "engine/core/Math.h"
#include "engine/physics/PhysicsBody.h"

namespace VarnelStudio::Tools {

class MovementHandler : public engine::BehaviourComponent<MovementHandler> {
public:
    using MoveAction = engine::Event<>;

    // Distance of the mouth to the target at which a move ends.
    static constexpr float ArriveDistance = 0.3f;
    static constexpr float StartDelay = 0.3f;

    float _Speed = 0;
    float _RotationSpeed = 0;

    MoveAction OnStartMove;
    MoveAction OnEndMove;

    float Horizontal() const { return _Horizontal; }
    float Vertical() const { return _Vertical; }
    bool IsMoveToDirection() const { return _IsMoveToDirection; }
    bool IsAlreadyOnTarget() const { return _IsAlreadyOnTarget; }
    float TimeToReachTarget() const { return _TimeToReachTarget; }

    void StartMove(engine::vec3 targetDirection, engine::SceneObject& mouth);
    void StopMove();
    void StopTurn();

private:
    engine::Routine MoveRoutine(engine::Ref<engine::SceneObject> mouth);
    engine::Routine TurnRoutine();

    float _Horizontal = 0;
    float _Vertical = 0;
    bool _IsMoveToDirection = false;
    bool _IsAlreadyOnTarget = false;
    float _TimeToReachTarget = 0;
    engine::vec3 _TargetDirection{0};
    engine::Ref<engine::PhysicsBody> _Rigid;
    engine::RoutineHandle _MoveRoutine;
    engine::RoutineHandle _TurnRoutine;

public:
    ENGINE_FIELDS(_Speed, _RotationSpeed, _Horizontal, _Vertical, _IsMoveToDirection,
                  _IsAlreadyOnTarget, _TimeToReachTarget, _TargetDirection, _Rigid, OnStartMove,
                  OnEndMove)
};

} // namespace VarnelStudio::Tools
