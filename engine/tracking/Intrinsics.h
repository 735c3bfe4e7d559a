#pragma once
// Pinhole camera intrinsics in frame pixels (x right, y down, pixel centres at integers).
#include <optional>
#include <string_view>

namespace engine::tracking {

struct Intrinsics {
    float fx = 0, fy = 0, cx = 0, cy = 0;

    bool valid() const { return fx > 0 && fy > 0; }
    // Square pixels, principal point at the centre, vertical field of view in degrees.
    static Intrinsics fromFieldOfView(int width, int height, float verticalFovDegrees = 60.f);
    // "fx,fy,cx,cy"; nothing when malformed or not positive focal lengths.
    static std::optional<Intrinsics> parse(std::string_view text);
    float verticalFovDegrees(int height) const;
};

} // namespace engine::tracking
