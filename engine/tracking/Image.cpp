// Image files are decoded by the vision module (vision/Image.cpp).
#include "engine/tracking/Image.h"
#include "engine/tracking/vision/Vision.h"

namespace engine::tracking {

std::optional<RgbImage> readImageFile(const std::string& path) {
    return vision::api().readImageFile(path);
}

std::optional<RgbImage> readImageFile(const std::string& path, int maxSide) {
    return vision::api().readImageFileAtMost(path, maxSide);
}

bool writeImageFile(const std::string& path, const RgbImage& image) {
    return vision::api().writeImageFile(path, image);
}

} // namespace engine::tracking
