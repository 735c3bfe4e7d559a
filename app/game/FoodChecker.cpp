/*
 * Runs the fish's feeding loop as three routines that share the chosen item in _FoodData. One
 * refreshes the choice, one steers the fish to it frame by frame, and one counts down the game
 * time. On arrival the steering routine starts the eat animation and _IsEating holds it back. The
 * animation's bite event then removes the item and adds the point, and its finish event lets the
 * steering go on.
 */
#include "app/game/FoodChecker.h"

#include "engine/core/Log.h"
#include "engine/core/Operations.h"
#include "engine/core/Runtime.h"
#include "engine/core/Time.h"
#include "engine/tween/Tween.h"

namespace VarnelStudio::Tools {

using engine::vec3;
namespace math = engine::math;

namespace {

const auto operations =
    engine::operationsOf<FoodChecker>("FoodChecker").add("ReloadScene", &FoodChecker::ReloadScene);

// The null test has to come first because the other two read through the pointer. An item waiting
// for destruction or switched off is no longer a target, even while a reference to it remains.
bool live(const Food* food) {
    return food && !food->sceneObject().isPendingDestroy() && food->sceneObject().isActiveInTree();
}

} // namespace

// The handler is fetched before the routines start, since the steering routine only tests it and
// does not look for it again.
void FoodChecker::beforeFirstFrame() {
    _score = 0;
    _MovementHandler = get<MovementHandler>();
    StartCheck();
}

void FoodChecker::StartCheck() {
    startRoutine(CheckRoutine());
    startRoutine(CheckToFindingFoodRoutine());
    startRoutine(TimerRoutine());
}

// Without a mouth object the fish's own position stands in, so distances are then measured from
// its origin.
vec3 FoodChecker::mouthPosition() const {
    return _Mouth ? _Mouth->transform().position() : transform().position();
}

engine::Routine FoodChecker::CheckRoutine() {
    for (;;) {
        const auto foods = engine::scenes().findAll<Food>();
        // With no food in the scene the old choice stays in place; the steering routine tests it
        // with live() before using it.
        if (!foods.empty()) {
            Food* best = foods.front();
            // Only items closer than 100 units compete. If none is that close, the first of the
            // list stays chosen: items at 120 and 110 give the one at 120.
            float nearest = 100;
            const vec3 mouth = mouthPosition();
            for (Food* food : foods) {
                const float d = math::distance(mouth, food->transform().position());
                if (d < nearest) {
                    nearest = d;
                    best = food;
                }
            }
            _FoodData.FoodObject = best;
        }
        co_await engine::wait::seconds(CheckInterval);
    }
}

engine::Routine FoodChecker::CheckToFindingFoodRoutine() {
    for (;;) {
        if (!_IsEating && _MovementHandler) {
            Food* food = _FoodData.FoodObject.get();
            if (live(food)) {
                const vec3 f = food->transform().position();
                const vec3 step = f - _CurrentTargetDirection;
                // The test compares squared lengths, so the limit is a shift of about 0.00001
                // units. StartMove restarts routines that first wait 0.3 seconds, so calling it
                // every frame for a resting item would keep the fish from ever setting off.
                if (math::dot(step, step) >= 9.9999994e-11f) {
                    _CurrentTargetDirection = f;
                    _MovementHandler->StopMove();
                    _MovementHandler->StopTurn();
                    _MovementHandler->StartMove(_CurrentTargetDirection,
                                                _Mouth ? *_Mouth : sceneObject());
                }
                // Must be read before the stop calls below, because both of them clear the arrival
                // flag.
                if (_MovementHandler->IsAlreadyOnTarget()) {
                    _MovementHandler->StopMove();
                    _MovementHandler->StopTurn();
                    // Forgetting the point makes the next item count as a new target, even one
                    // lying where the last one was.
                    _CurrentTargetDirection = vec3(0);
                    Eat();
                }
            } else {
                // Reached when the item vanishes on the way as well as when there was none, so the
                // fish does not go on steering to an empty spot.
                _MovementHandler->StopMove();
                _MovementHandler->StopTurn();
                _CurrentTargetDirection = vec3(0);
            }
        }
        co_await engine::wait::nextFrame();
    }
}

engine::Routine FoodChecker::TimerRoutine() {
    while (time > 0) {
        // The last step can pass zero, for example 0.010 less a frame of 0.016 gives -0.006, which
        // is why the loop tests for above zero and not for equality.
        time -= engine::Time::frameTime();
        co_await engine::wait::nextFrame();
    }
    if (_panelEnd) _panelEnd->setActive(true);
}

void FoodChecker::Eat() {
    if (!_AnimHandler) _AnimHandler = sceneObject().findInTree<AnimationHandler>();
    // Leaving before _IsEating is set keeps the steering alive; no finish event would come to
    // clear the flag.
    if (!_AnimHandler) {
        engine::Log::warning("FoodChecker: no AnimationHandler on the fish; it cannot eat");
        return;
    }
    _IsEating = true;
    if (Food* food = _FoodData.FoodObject.get()) {
        auto& item = food->sceneObject();
        // The goal is a single number taken from the x scale, which suits items scaled evenly. One
        // spawned at 0.13 shrinks towards 0.104.
        engine::Tween::scale(item, 0.8f * item.transform().localScale().x, 1.0f);
    }
    _AnimHandler->DoAction();
    _AnimHandler->OnFinishAction.add(this, &FoodChecker::EndEat);
    _AnimHandler->OnEventAction.add(this, &FoodChecker::OnEat);
}

void FoodChecker::OnEat() {
    // Taking itself off first means one eat action can score at most one bite.
    if (_AnimHandler) _AnimHandler->OnEventAction.remove(this, &FoodChecker::OnEat);
    // An item already gone by the bite (eaten by nothing, destroyed elsewhere) scores nothing.
    if (Food* food = _FoodData.FoodObject.get(); live(food)) {
        engine::destroy(food->sceneObject());
        _score += 1;
    }
    // Cleared whether or not it scored; the choosing routine fills it again at its next pass.
    _FoodData.FoodObject.reset();
}

void FoodChecker::EndEat() {
    if (_AnimHandler) {
        // OnEat is removed here too, in case the clip ended without a bite event. Left in place,
        // it would be added a second time by the next Eat.
        _AnimHandler->OnEventAction.remove(this, &FoodChecker::OnEat);
        _AnimHandler->OnFinishAction.remove(this, &FoodChecker::EndEat);
    }
    _IsEating = false;
}

void FoodChecker::ReloadScene() {
    engine::scenes().loadScene(SceneName);
}

} // namespace VarnelStudio::Tools
