/*
 * Connects movement, the Animator and the clip events: movement sets the speed and direction
 * parameters, DoAction starts an action, and the clip's events come back as OnEventAction and
 * OnFinishAction.
 */
#include "app/game/AnimationHandler.h"

#include "engine/core/Log.h"

namespace VarnelStudio::Tools {

AnimationHandler::AnimationHandler() {
    // These strings must match the function names in the clip events, such as those buildFishModel
    // sets up.
    eventMethod("DoEventAction", &AnimationHandler::DoEventAction);
    eventMethod("EndDoAction", &AnimationHandler::EndDoAction);
}

void AnimationHandler::beforeFirstFrame() {
    _Animator = get<engine::Animator>();
    if (!_MovementHandler) return;
    _MovementHandler->OnStartMove.add(this, &AnimationHandler::StartMove);
    _MovementHandler->OnEndMove.add(this, &AnimationHandler::EndMove);
}

void AnimationHandler::onFrame() {
    if (!_Animator || !_MovementHandler) return;
    _Animator->setFloat(ANIM_HORIZONTAL, _MovementHandler->Horizontal());
    _Animator->setFloat(ANIM_VERTICAL, _MovementHandler->Vertical());
}

void AnimationHandler::StartMove() {
    SetSpeed(1);
}

void AnimationHandler::EndMove() {
    SetSpeed(0);
}

void AnimationHandler::SetSpeed(float speed) {
    if (_Animator) _Animator->setFloat(ANIM_SPEED, speed);
}

void AnimationHandler::DoAction() {
    engine::Log::debug("DoAction");
    DoAction(EatAction);
}

void AnimationHandler::DoAction(int actiontype) {
    if (!_Animator) return;
    // The type is set before the trigger, so a transition that tests both, like the fish's "eat",
    // finds them together.
    _Animator->setInteger(ANIM_ACTION_TYPE, actiontype);
    _Animator->fireTrigger(ANIM_ACTION);
}

void AnimationHandler::DoEventAction() {
    engine::Log::debug("DoEventAction");
    if (_Animator) _Animator->clearTrigger(ANIM_ACTION);
    OnEventAction.raise();
}

void AnimationHandler::EndDoAction() {
    // Reset before subscribers run, so an action started from OnFinishAction keeps its type.
    if (_Animator) _Animator->setInteger(ANIM_ACTION_TYPE, 0);
    engine::Log::debug("EndDoAction");
    OnFinishAction.raise();
}

} // namespace VarnelStudio::Tools
