#pragma once
// Moves its object along waypoints: drawn at random, in a loop, once through, or to one exact
// point on request. The path is a straight line; the facing turns towards it at a limited rate.
#include "engine/core/Component.h"
#include "engine/core/Fields.h"

#include <vector>

namespace varnelar {

enum class MoveType { RANDOM_TARGET = 0, SEQUENTIAL_TARGET = 1, ONCE = 2, MOVE_TO_EXACT_POINT = 3 };

const char* enumLabel(MoveType type);

class MoveToTarget : public engine::BehaviourComponent<MoveToTarget> {
public:
    bool _IsStartImmediately = true;
    float _Speed = 5;
    float _RotationDelta = 0.5f;
    float _RotationMagnitudeDelta = 2;
    MoveType _MoveType = MoveType::RANDOM_TARGET;
    std::vector<engine::Ref<engine::SceneObject>> _TargetsPoint;
    engine::Ref<engine::SceneObject> _Target;

    void StartMove() { SetTarget(); }
    void SetTargetToExactPoint(int targetID);
    virtual void SetTarget();

protected:
    float _MinimumDistanceToTarget = 0.5f;
    int counter = 0;

    void beforeFirstFrame() override;
    void onFrame() override { Move(); }
    void Move();

public:
    ENGINE_FIELDS(_IsStartImmediately, _Speed, _RotationDelta, _RotationMagnitudeDelta, _MoveType,
                  _TargetsPoint, _Target, _MinimumDistanceToTarget, counter)
};

} // namespace varnelar
