#pragma once
// Easing curves: progress 0..1 in, eased progress out. Every curve gives 0 at 0 and 1 at 1;
// back and elastic overshoot in between. Out curves mirror the In ones (out(t) = 1 - in(1 - t)),
// InOut curves run the In curve over the first half and the Out curve over the second.
#include <string_view>

namespace engine {

enum class Ease {
    Linear,
    InQuad,
    OutQuad,
    InOutQuad,
    InCubic,
    OutCubic,
    InOutCubic,
    InSine,
    OutSine,
    InOutSine,
    InBack,
    OutBack,
    InOutBack,
    InElastic,
    OutElastic,
    InOutElastic,
    InBounce,
    OutBounce,
    InOutBounce,
};

// `t` is clamped to 0..1 (a NaN counts as 0).
float ease(Ease curve, float t);
std::string_view easeName(Ease curve);

} // namespace engine
