#pragma once
// An animation state machine playing on its object's subtree. Each frame, at Stage::Animation,
// live animators take the transition whose conditions hold (triggers are used up by it), advance
// their state, cross-fade from the previous state over the transition's time, pose the subtree
// and call the clip events passed: each event once per pass through its time, also when a frame
// steps over it. Events call methods that the object's components registered (ClipEventReceiver);
// an event naming a method that no component has logs one warning per name.
#include "engine/animation/AnimationClip.h"
#include "engine/animation/StateGraph.h"
#include "engine/core/Component.h"
#include "engine/core/SceneObject.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace engine {

class Animator : public BehaviourComponent<Animator> {
public:
    Animator() = default;
    // A copy shares the controller and clips, keeps the parameter values and state, and finds
    // its own objects again.
    Animator(const Animator& other);
    ~Animator() override;

    void setController(std::shared_ptr<const StateGraph> controller);
    const std::shared_ptr<const StateGraph>& controller() const { return _controller; }
    void addClip(std::shared_ptr<const AnimationClip> clip);
    const AnimationClip* clip(const std::string& name) const;
    const std::vector<std::shared_ptr<const AnimationClip>>& clips() const { return _clips; }

    // Parameters by name; unknown names or a wrong type log a warning and change nothing.
    void setFloat(const std::string& name, float value);
    void setInteger(const std::string& name, int value);
    void setBool(const std::string& name, bool value);
    void fireTrigger(const std::string& name);
    void clearTrigger(const std::string& name);
    float getFloat(const std::string& name) const;
    int getInteger(const std::string& name) const;
    bool getBool(const std::string& name) const;
    bool hasParameter(const std::string& name) const;

    const std::string& currentState() const { return _state.name; }
    // Seconds since the current state was entered (times its speed).
    float stateTime() const { return _state.time; }
    bool inTransition() const { return !_previous.name.empty(); }
    // Switches to `state` at once (no cross-fade); false when there is no such state.
    bool play(const std::string& state);

    // One step of `seconds`: what the frame stage does for every live animator.
    void advance(float seconds);
    // Poses the subtree at `seconds` of `clip` alone (for previews); false if no such clip.
    bool poseAt(const std::string& clip, float seconds);

protected:
    void onEnabled() override;
    void onDisabled() override;

private:
    struct Playing {
        std::string name;
        float time = 0;
        float previousTime = 0;
        bool fresh = true; // events at time 0 fire on the first step
    };
    struct Target {
        Ref<SceneObject> object;
        PoseValue rest;
    };
    struct Accum {
        vec3 translation{0}, scale{0};
        vec4 rotation{0};
        float wt = 0, wr = 0, ws = 0;
        std::vector<float> morph, wm; // per morph target: weighted sum, weight
    };

    void enter(const std::string& state);
    bool conditionsHold(const AnimatorTransition& t) const;
    void weights(const AnimatorState& state,
                 std::vector<std::pair<const AnimationClip*, float>>& out) const;
    void accumulate(const AnimationClip& clip, float time, float weight);
    void applyPose();
    void fireEvents(const Playing& playing);
    int targetOf(const ClipChannel& channel);
    float clipTime(const AnimationClip& clip, float time, bool loop) const;

    std::shared_ptr<const StateGraph> _controller;
    std::vector<std::shared_ptr<const AnimationClip>> _clips;
    std::map<std::string, float> _values; // every parameter as a float
    Playing _state, _previous;
    float _fade = 0, _fadeDuration = 0;

    std::map<std::vector<int>, int> _targetIndex; // path -> target
    std::vector<Target> _targets;
    std::vector<Accum> _accum;
    std::set<std::string> _warned;
};

namespace detail {
// Live animators, advanced by the animation stage of the running Runtime.
std::vector<Animator*>& liveAnimators();
} // namespace detail

} // namespace engine
