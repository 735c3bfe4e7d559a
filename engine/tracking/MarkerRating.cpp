// Ratings are computed by the vision module (vision/MarkerRating.cpp).
#include "engine/tracking/MarkerRating.h"
#include "engine/tracking/vision/Vision.h"

namespace engine::tracking {

MarkerRating rateMarker(const RgbImage& image) {
    return vision::api().rateMarker(image);
}

MarkerRating rateMarkerFile(const std::string& path) {
    return vision::api().rateMarkerFile(path);
}

} // namespace engine::tracking
