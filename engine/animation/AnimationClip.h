#pragma once
// Keyframed motion of a subtree: channels that move the translation, rotation or scale of one
// object each, found by a path of child indices from the animated object. Sampling is linear,
// step or cubic-spline (Hermite with in and out tangents per key), as a clip from a glTF file
// holds them. A clip is immutable once made and shared between the copies that play it.
#include "engine/core/Math.h"

#include <memory>
#include <string>
#include <vector>

namespace engine {

// Weights: morph target weights (MorphWeights), four per channel from `firstWeight` on.
enum class ClipProperty { Translation, Rotation, Scale, Weights };
enum class Interpolation { Linear, Step, CubicSpline };

struct ClipChannel {
    std::vector<int> path; // child indices from the animated object; empty: the object itself
    ClipProperty property = ClipProperty::Translation;
    Interpolation interpolation = Interpolation::Linear;
    std::vector<float> times; // ascending
    // Per key: the value (x, y, z[, w]); for CubicSpline three per key: in-tangent, value,
    // out-tangent. Rotations are quaternions stored (x, y, z, w).
    std::vector<vec4> values;
    int firstWeight = 0; // Weights: the morph target of each value's x
};

// One object's pose part as sampled.
struct PoseValue {
    vec3 translation{0};
    quat rotation{1, 0, 0, 0};
    vec3 scale{1};
};

class AnimationClip {
public:
    explicit AnimationClip(std::string name = "clip") : _name(std::move(name)) {}

    const std::string& name() const { return _name; }
    // The last key time of all channels.
    float duration() const { return _duration; }
    const std::vector<ClipChannel>& channels() const { return _channels; }

    // False (nothing added) when times are not ascending or the values do not match them.
    bool addChannel(ClipChannel channel);

    // The channel's value at `time` (clamped to its keys); rotations come back normalised.
    static vec4 sample(const ClipChannel& channel, float time);

private:
    std::string _name;
    float _duration = 0;
    std::vector<ClipChannel> _channels;
};

} // namespace engine
