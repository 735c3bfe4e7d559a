#pragma once
// Marker pictures for the image tracker: dense, varied detail everywhere, no flat areas and
// nothing symmetric, so that features are many, spread out and unambiguous.
#include <cstdint>
#include <string>
#include <vector>

namespace tools::detail {

enum class MarkerTheme { TileGrid, Waves, Orbits, Cards };

// A JPEG file of `width` x `height` pixels; the same arguments give the same bytes.
std::vector<unsigned char> markerJpeg(MarkerTheme theme, const std::string& title,
                                      std::uint32_t seed, int width, int height);

// A small PNG texture for the models: fish scales or shell stripes.
std::vector<unsigned char> scalesPng(std::uint32_t seed, int size);
std::vector<unsigned char> stripesPng(std::uint32_t seed, int size);
// A tangent-space normal map (PNG) of raised scale rims matching scalesPng's layout.
std::vector<unsigned char> scalesNormalPng(int size);
// Glowing spots on black for emission (JPEG).
std::vector<unsigned char> glowJpeg(std::uint32_t seed, int size);
// Fin rays with see-through gaps: RGBA PNG for masked or blended fins.
std::vector<unsigned char> finRaysPng(int size);

} // namespace tools::detail
