#pragma once
// Tweens on scene objects: the local scale, world position or world rotation of an object goes
// to a target over a duration along an easing curve. Tweens advance at Stage::Animation by the
// frame time, from the frame after the one that started them; a tween of d seconds reaches its
// target at the first frame where d seconds of frame time have passed since then.
//
// A tween whose object is destroyed ends quietly: nothing is written, no completion is called.
// Several tweens on one value all run; the one started last writes last.
#include "engine/core/Math.h"
#include "engine/tween/Ease.h"

#include <functional>
#include <memory>

namespace engine {

class SceneObject;

namespace detail {
struct TweenState;
}

class Tween {
public:
    Tween() = default;

    static Tween scale(SceneObject& object, vec3 localScale, float seconds,
                       Ease curve = Ease::Linear);
    static Tween scale(SceneObject& object, float uniformScale, float seconds,
                       Ease curve = Ease::Linear) {
        return scale(object, vec3(uniformScale), seconds, curve);
    }
    static Tween move(SceneObject& object, vec3 position, float seconds, Ease curve = Ease::Linear);
    static Tween rotate(SceneObject& object, quat rotation, float seconds,
                        Ease curve = Ease::Linear);

    // Still running: neither finished, stopped, nor ended by its object's destruction.
    bool isPlaying() const;
    // Leaves the value where it is; no completion.
    void stop();
    // Called once when the target is reached.
    Tween& onComplete(std::function<void()> done);

    // Stops every tween on `object`; returns how many were running.
    static int stopAll(const SceneObject& object);
    static int playingCount();

private:
    explicit Tween(std::shared_ptr<detail::TweenState> state) : _state(std::move(state)) {}
    static Tween begin(std::shared_ptr<detail::TweenState> state);
    std::shared_ptr<detail::TweenState> _state;
};

} // namespace engine
