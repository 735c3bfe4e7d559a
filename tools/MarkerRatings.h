#pragma once
// How well a marker image will track, as publishing and `varnelar-content rate` report it.
#include "engine/tracking/MarkerRating.h"

#include <string>
#include <string_view>

namespace tools {

// Publishing warns about markers that score below this.
constexpr int DefaultRatingWarning = 40;

// Rates the bytes of an image file; one that does not decode scores 0.
engine::tracking::MarkerRating rateMarkerBytes(std::string_view bytes);

// "<what> rates 23/100: few features (12), low contrast (3.1)"; no reasons, no colon part.
std::string describeRating(const std::string& what, const engine::tracking::MarkerRating& rating);

} // namespace tools
