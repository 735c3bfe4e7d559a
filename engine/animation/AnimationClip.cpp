/*
 * Checks keyframe channels as they join a clip and works out a channel's value at a given time.
 * addChannel turns away malformed keys, which lets sample index times and values without checks of
 * its own. sample holds the end values outside the key range, and inside it finds the two
 * surrounding keys and blends them by the channel's interpolation.
 */
#include "engine/animation/AnimationClip.h"

#include <algorithm>
#include <cmath>

namespace engine {

bool AnimationClip::addChannel(ClipChannel channel) {
    const std::size_t keys = channel.times.size();
    const std::size_t perKey = channel.interpolation == Interpolation::CubicSpline ? 3 : 1;
    // Three cubic keys need 9 values, three linear ones need 3. An empty channel is refused
    // because sample reads the first and last key.
    if (keys == 0 || channel.values.size() != keys * perKey) return false;
    for (std::size_t i = 0; i < keys; ++i)
        if (!std::isfinite(channel.times[i]) || (i > 0 && channel.times[i] < channel.times[i - 1]))
            return false;
    _duration = std::max(_duration, channel.times.back());
    _channels.push_back(std::move(channel));
    return true;
}

namespace {

vec4 normalised(const ClipChannel& c, vec4 v) {
    if (c.property != ClipProperty::Rotation) return v;
    const float length = glm::length(v);
    // A quaternion of length zero cannot be scaled to unit length, so it becomes the identity.
    return length > 0 ? v / length : vec4(0, 0, 0, 1);
}

} // namespace

vec4 AnimationClip::sample(const ClipChannel& c, float time) {
    const auto& t = c.times;
    const bool cubic = c.interpolation == Interpolation::CubicSpline;
    auto value = [&](std::size_t key) { return c.values[cubic ? key * 3 + 1 : key]; };
    if (time <= t.front()) return normalised(c, value(0));
    if (time >= t.back()) return normalised(c, value(t.size() - 1));
    // The end checks above keep next between 1 and the last index. With times 0, 1, 1, 2 and time
    // 1, next is 3 and prev 2, so the later of two equal keys wins.
    const auto next =
        static_cast<std::size_t>(std::upper_bound(t.begin(), t.end(), time) - t.begin());
    const std::size_t prev = next - 1;
    const float span = t[next] - t[prev];
    const float u = span > 0 ? (time - t[prev]) / span : 0;
    switch (c.interpolation) {
    case Interpolation::Step:
        return normalised(c, value(prev));
    case Interpolation::CubicSpline: {
        // Tangents are slopes per second while u runs from 0 to 1, hence the factor span.
        const vec4 p0 = value(prev), m0 = c.values[prev * 3 + 2] * span;
        const vec4 p1 = value(next), m1 = c.values[next * 3] * span;
        const float u2 = u * u, u3 = u2 * u;
        return normalised(c, (2 * u3 - 3 * u2 + 1) * p0 + (u3 - 2 * u2 + u) * m0 +
                                 (-2 * u3 + 3 * u2) * p1 + (u3 - u2) * m1);
    }
    case Interpolation::Linear:
        break;
    }
    if (c.property == ClipProperty::Rotation) {
        const vec4 a = value(prev), b = value(next);
        quat q = glm::slerp(quat(a.w, a.x, a.y, a.z), quat(b.w, b.x, b.y, b.z), u);
        return normalised(c, vec4(q.x, q.y, q.z, q.w));
    }
    return glm::mix(value(prev), value(next), u);
}

} // namespace engine
