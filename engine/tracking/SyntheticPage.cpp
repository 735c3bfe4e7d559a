// The synthetic page's calls, carried out by the vision module (vision/SyntheticPage.cpp).
#include "engine/tracking/SyntheticPage.h"
#include "engine/tracking/vision/Vision.h"

#include <algorithm>

namespace engine::tracking {

// Holds the vision module's page object, which draws the frames; the feed's methods below forward
// to it.
struct SyntheticPageFeed::Impl {
    std::unique_ptr<vision::PageCore> core;
};

SyntheticPageFeed::SyntheticPageFeed(SyntheticPageSettings settings)
    : CameraFeed("synthetic:" + std::to_string(settings.seed)) {
    // An empty path is filled in before the settings are moved into makePage() below. The
    // intrinsics must be taken before that move too.
    if (settings.path.empty()) settings.path = defaultCameraPath(settings.pages, settings.frames);
    setIntrinsics(
        Intrinsics::fromFieldOfView(settings.width, settings.height, settings.verticalFov));
    _impl = std::make_unique<Impl>(Impl{vision::api().makePage(std::move(settings))});
}

// Defined here because unique_ptr needs the complete Impl to delete it.
SyntheticPageFeed::~SyntheticPageFeed() = default;

bool SyntheticPageFeed::read(CameraFrame& out) {
    return _impl->core->read(out);
}
bool SyntheticPageFeed::live() const {
    return _impl->core->live();
}
int SyntheticPageFeed::width() const {
    return _impl->core->settings().width;
}
int SyntheticPageFeed::height() const {
    return _impl->core->settings().height;
}
const SyntheticPageSettings& SyntheticPageFeed::settings() const {
    return _impl->core->settings();
}
CameraFrame SyntheticPageFeed::render(int n) const {
    return _impl->core->render(n);
}
std::vector<MarkerTruth> SyntheticPageFeed::truth(int n) const {
    return _impl->core->truth(n);
}
bool SyntheticPageFeed::writeTo(const std::string& dir) const {
    return _impl->core->writeTo(dir);
}

// Frames the box around the page centres; page sizes play no part. One page at (0, 0) gives height
// 380 and a start 950 mm to the left. Centres at x = -100 and 100 give spread 200, height 540 and
// offset 1150. Without pages the path runs about the table's origin.
std::vector<CameraKey> defaultCameraPath(const std::vector<PrintedPage>& pages, int frames) {
    glm::vec2 lo(0), hi(0);
    if (!pages.empty()) {
        // Starting from a real centre keeps the origin out of the box when all pages lie to one
        // side of it.
        lo = hi = pages.front().centre;
        for (const auto& p : pages) {
            lo = glm::min(lo, p.centre);
            hi = glm::max(hi, p.centre);
        }
    }
    const glm::vec2 c = 0.5f * (lo + hi);
    const float spread = std::max(hi.x - lo.x, hi.y - lo.y);
    const float h = 380 + 0.8f * spread;
    const float off = 950 + spread;
    // Fractions fall on frames 0 to frames - 1, rounded down: 120 frames put the keys at 0, 35,
    // 59, 73, 89 and 119. The max keeps key frames from going negative when frames is 0.
    auto at = [&](float f) { return static_cast<int>(f * std::max(1, frames - 1)); };
    auto key = [&](float f, glm::vec2 look, float dist, float tiltY, float roll) {
        CameraKey k;
        k.frame = at(f);
        k.lookAt = glm::vec3(look, 0);
        // The camera stands tiltY mm nearer the viewer than the point it looks at: 120 at height
        // 380 is about 17.5 degrees off vertical.
        k.position = glm::vec3(look.x, look.y - tiltY, dist);
        k.roll = roll;
        return k;
    };
    // The second and third keys are the same view, which makes the still part of the path; the
    // fourth moves in to 0.8 of the height with more tilt and a roll of 8 degrees.
    return {key(0.00f, c + glm::vec2(-off, 0), h, 120, 0),
            key(0.30f, c, h, 120, 0),
            key(0.50f, c, h, 120, 0),
            key(0.62f, c + glm::vec2(20, 10), h * 0.8f, 220, 8),
            key(0.75f, c, h, 120, 0),
            key(1.00f, c + glm::vec2(off, 0), h, 120, 0)};
}

RgbImage drawSampleMarker(std::uint32_t seed, int width, int height) {
    return vision::api().drawSampleMarker(seed, width, height);
}

RgbImage drawSamplePhoto(std::uint32_t seed, int width, int height) {
    return vision::api().drawSamplePhoto(seed, width, height);
}

} // namespace engine::tracking
