#pragma once
// Feeds a creature's steering into its animation state machine and plays one-off actions (the
// eat). The action clip's events call DoEventAction (the decisive moment) and EndDoAction (its
// end), which tell the caller through two subscriber lists.
#include "app/game/MovementHandler.h"
#include "engine/animation/Animator.h"
#include "engine/animation/ClipEventReceiver.h"
#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/Fields.h"

#include <string>

namespace VarnelStudio::Tools {

class AnimationHandler : public engine::BehaviourComponent<AnimationHandler>,
                         public engine::ClipEventReceiver {
public:
    using AnimationAction = engine::Event<>;
    static constexpr int EatAction = 2;

    AnimationHandler();

    engine::Ref<MovementHandler> _MovementHandler;
    std::string ANIM_ACTION = "action";
    std::string ANIM_ACTION_TYPE = "action_type";
    std::string ANIM_SPEED = "speed";
    std::string ANIM_HORIZONTAL = "horizontal";
    std::string ANIM_VERTICAL = "vertical";
    AnimationAction OnFinishAction;
    AnimationAction OnEventAction;

    void DoAction();
    void DoAction(int actiontype);
    void DoEventAction();
    void EndDoAction();

protected:
    void beforeFirstFrame() override;
    void onFrame() override;

private:
    void StartMove();
    void EndMove();
    void SetSpeed(float speed);

    engine::Ref<engine::Animator> _Animator;

public:
    ENGINE_FIELDS(_MovementHandler, ANIM_ACTION, ANIM_ACTION_TYPE, ANIM_SPEED, ANIM_HORIZONTAL,
                  ANIM_VERTICAL, OnFinishAction, OnEventAction, _Animator)
};

} // namespace VarnelStudio::Tools
