/*
 * Derives pinhole intrinsics from a field of view or from text, and converts the focal length back
 * to an angle.
 */
#include "engine/tracking/Intrinsics.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace engine::tracking {

Intrinsics Intrinsics::fromFieldOfView(int width, int height, float verticalFovDegrees) {
    // Half the height over the tangent of half the angle: 480 rows at 60 degrees give 240 / 0.577,
    // about 415.7.
    const float f = 0.5f * static_cast<float>(height) /
                    std::tan(0.5f * verticalFovDegrees * 3.14159265f / 180.f);
    // Pixel centres at integers: the image centre is at (w-1)/2.
    return {f, f, 0.5f * static_cast<float>(width - 1), 0.5f * static_cast<float>(height - 1)};
}

std::optional<Intrinsics> Intrinsics::parse(std::string_view text) {
    float v[4];
    std::string s(text);
    const char* p = s.c_str();
    for (int i = 0; i < 4; ++i) {
        char* end = nullptr;
        // strtof skips leading blanks, so a space after a comma is accepted, while one before a
        // comma fails the separator test.
        v[i] = std::strtof(p, &end);
        if (end == p || !std::isfinite(v[i])) return std::nullopt;
        p = end;
        if (i < 3) {
            if (*p != ',') return std::nullopt;
            ++p;
        }
    }
    if (*p != '\0') return std::nullopt;
    Intrinsics k{v[0], v[1], v[2], v[3]};
    if (!k.valid()) return std::nullopt;
    return k;
}

float Intrinsics::verticalFovDegrees(int height) const {
    return 2.f * std::atan(0.5f * static_cast<float>(height) / fy) * 180.f / 3.14159265f;
}

} // namespace engine::tracking
