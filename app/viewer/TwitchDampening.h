#pragma once
// Small behaviours of the viewer and of shown content: damped following, facing the camera's
// way, swapping by distance, and going back to the first scene.
#include "engine/core/Component.h"
#include "engine/core/Fields.h"
#include "engine/core/SceneObject.h"

namespace varnelar {

// Follows its parent with damping: small rotation jitters are damped strongly, larger turns are
// followed at a steady rate.
class TwitchDampening : public engine::BehaviourComponent<TwitchDampening> {
public:
    float _rotationTension = 0.95f;
    float _positionTension = 1;
    float _positionSlackDistance = 0; // 0 or less: no slack
    float _rotationSlackDegrees = 5;
    engine::quat _lastWorldRotation = engine::math::Identity;
    engine::vec3 _lastWorldPosition{0};
    engine::quat _initialLocalRotation = engine::math::Identity;
    engine::vec3 _initialLocalPosition{0};

protected:
    void beforeFirstFrame() override;
    void afterFrame() override;

private:
    engine::vec3 smoothedPosition(engine::vec3 p, engine::vec3 d, float dt) const;
    engine::quat smoothedRotation(engine::quat q, engine::quat d, float dt) const;

    ENGINE_FIELDS(_rotationTension, _positionTension, _positionSlackDistance, _rotationSlackDegrees,
                  _lastWorldRotation, _lastWorldPosition, _initialLocalRotation,
                  _initialLocalPosition)
};

// Faces the way the main camera faces.
class LookAtCamera : public engine::BehaviourComponent<LookAtCamera> {
public:
    // A device whose sensor reports the camera upside down.
    static constexpr const char* UpsideDownModel = "LGE Nexus 5X";

    engine::Ref<engine::SceneObject> _transform;
    engine::Ref<engine::SceneObject> cam;

protected:
    void beforeFirstFrame() override;
    void afterFrame() override;

    ENGINE_FIELDS(_transform, cam)
};

// Shows the first child of `other` from 0.8 scene units away, the second when closer.
class DIstanceCalculate : public engine::BehaviourComponent<DIstanceCalculate> {
public:
    static inline engine::Ref<DIstanceCalculate> dIstanceCalculate;
    static constexpr float Near = 0.8f;

    engine::Ref<engine::SceneObject> other;
    float dist = 0;

protected:
    void onCreate() override { dIstanceCalculate = this; }
    void onFrame() override;

    ENGINE_FIELDS(other, dist)
};

// The Return key goes back to the app's first scene, without a loading screen.
class PlayerInputManager : public engine::BehaviourComponent<PlayerInputManager> {
protected:
    void onFrame() override;
};

} // namespace varnelar
