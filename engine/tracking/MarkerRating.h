#pragma once
// How well a marker image will track, 0-100, with the reasons for a low score: enough features,
// spread over the image, not repeated texture (features that look alike confuse matching), and
// contrast. Flat and repetitive images score low.
#include "engine/tracking/Image.h"

#include <string>
#include <vector>

namespace engine::tracking {

struct MarkerRating {
    int score = 0;
    std::vector<std::string> reasons; // empty for a good marker
    int features = 0;
    float spread = 0;      // share of grid cells holding features, 0..1
    float repetition = 0;  // share of features with a look-alike elsewhere, 0..1
    float contrast = 0;    // standard deviation of the grey levels
    float periodicity = 0; // how strongly the picture repeats itself, 0..1 (1: a checkerboard)
};

MarkerRating rateMarker(const RgbImage& image);
MarkerRating rateMarkerFile(const std::string& path);

} // namespace engine::tracking
