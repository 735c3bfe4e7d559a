#pragma once
// The data of an animation state machine, shared by every animator that plays it: parameters,
// states (a clip, or a 1D or 2D blend of clips by float parameters), transitions with conditions,
// cross-fade time and optional exit time, and clip events. Read from JSON with fromJson (the
// format is in engine/bundles/EXTRAS.md).
#include "engine/core/Math.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace engine {

enum class ParameterType { Float, Int, Bool, Trigger };

struct AnimatorParameter {
    std::string name;
    ParameterType type = ParameterType::Float;
    float defaultValue = 0; // ints and bools as 0/1 and whole numbers
};

struct BlendPoint {
    std::string clip;
    vec2 position{0}; // a 1D blend uses x only
};

struct AnimatorState {
    std::string name;
    std::string clip;              // a single clip, or
    std::string blendX, blendY;    // the float parameters of a blend (blendY empty: 1D)
    std::vector<BlendPoint> blend; // the blended clips
    float speed = 1;
    bool loop = true;
};

enum class ConditionMode { Trigger, If, IfNot, Equals, NotEqual, Greater, Less };

struct TransitionCondition {
    std::string parameter;
    ConditionMode mode = ConditionMode::If;
    float value = 0;
};

struct AnimatorTransition {
    std::string from; // empty: from any state (never into the state it is in)
    std::string to;
    float duration = 0.1f; // cross-fade, seconds
    float exitTime = -1;   // normalised time of `from` from which it may fire; negative: any
    std::vector<TransitionCondition> conditions; // all must hold; none: needs an exit time
};

struct ClipEventSpec {
    std::string clip;
    float time = 0; // seconds into the clip
    std::string method;
};

struct StateGraph {
    std::vector<AnimatorParameter> parameters;
    std::vector<AnimatorState> states;
    std::vector<AnimatorTransition> transitions;
    std::vector<ClipEventSpec> events;
    std::string initial; // empty: the first state

    const AnimatorState* state(const std::string& name) const;
    const AnimatorParameter* parameter(const std::string& name) const;

    // Parses the "animator" object of the extras format; nullopt with `error` set when it does
    // not hold together (unknown state in a transition, a condition on an unknown parameter, …).
    static std::optional<StateGraph> fromJson(const std::string& json, std::string* error);
    // One looping state per clip, the first playing: what a file without animator data gets.
    static StateGraph playAll(const std::vector<std::string>& clips);
};

} // namespace engine
