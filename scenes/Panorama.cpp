/*
 * Paints a panorama pixel by pixel: each pixel becomes a direction on the unit sphere, and its
 * colour is built up from a depth gradient, a sea floor, light shafts and grain. The pattern in
 * the last three comes from waves, called with different seeds and scales. The same StationLook
 * and size give the same picture, since nothing random is read.
 */
#include "scenes/Panorama.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace varnelar::look {

namespace {

constexpr float Pi = 3.14159265f;

// Straight-line blend from a (t = 0) to b (t = 1). Alpha is forced to 1 and t is not clamped, so
// callers keep it in range.
engine::Color mix(engine::Color a, engine::Color b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, 1};
}

// Smooth noise over the sphere: a sum of waves in the 3D direction, so it is seamless in
// longitude and constant at the poles by construction.
float waves(float x, float y, float z, unsigned seed) {
    float sum = 0, amplitude = 1;
    unsigned s = seed * 2654435761u + 1;
    for (int octave = 0; octave < 5; ++octave) {
        s = s * 1664525u + 1013904223u;
        // The upper 24 bits of s divided by 2^24 give a value from 0 up to but not including 1,
        // here turned into an angle.
        const float a = (s >> 8) / 16777216.0f * 2 * Pi;
        s = s * 1664525u + 1013904223u;
        const float b = (s >> 8) / 16777216.0f * 2 * Pi;
        const float f = 2.0f * static_cast<float>(1 << octave);
        sum += amplitude * std::sin(f * (x * std::cos(a) + z * std::sin(a)) + b) *
               std::cos(f * (y * 0.7f + x * std::sin(b) - z * std::cos(b)));
        // Frequencies run 2, 4, 8, 16, 32 while amplitudes halve from 1, so the sum stays within
        // ±1.9375.
        amplitude *= 0.5f;
    }
    return sum;
}

} // namespace

const StationLook* sampleStations(int& count) {
    static const StationLook stations[] = {
        {"Reef", {0.55f, 0.86f, 0.92f, 1}, {0.02f, 0.18f, 0.30f, 1}, 0.8f, 7},
        {"Kelp Forest", {0.52f, 0.78f, 0.55f, 1}, {0.03f, 0.16f, 0.14f, 1}, 0.6f, 19},
        {"Open Ocean", {0.40f, 0.66f, 0.95f, 1}, {0.01f, 0.05f, 0.16f, 1}, 0.4f, 31},
    };
    // Must match the number of entries above. The array is static, so the returned pointer stays
    // valid after the call.
    count = 3;
    return stations;
}

std::shared_ptr<engine::Texture> underwaterPanorama(const StationLook& look, int width,
                                                    int height) {
    auto texture = engine::Texture::create(width, height, engine::PixelFormat::RGBA32, true);
    std::vector<engine::Rgba8> pixels(static_cast<std::size_t>(width) * height);
    for (int row = 0; row < height; ++row) {
        // Row 0 is the bottom of the picture: looking straight down.
        const float latitude = (row + 0.5f) / height * Pi - Pi / 2;
        const float y = std::sin(latitude), ring = std::cos(latitude);
        for (int col = 0; col < width; ++col) {
            const float longitude = (col + 0.5f) / width * 2 * Pi;
            const float x = ring * std::cos(longitude), z = ring * std::sin(longitude);
            const float up = (y + 1) / 2;
            // up is 0 straight down and 1 straight up. At the horizon it is 0.5, and 0.5^1.6 is
            // about 0.33, so a third of the surface colour shows there.
            engine::Color c = mix(look.depth, look.surface, std::pow(up, 1.6f));
            // Light shafts from above, fading with depth; sand and rock shapes below.
            const float shafts = std::max(0.0f, waves(x * 0.6f, 0, z * 0.6f, look.seed)) *
                                 std::pow(up, 3.0f) * look.rays * 0.35f;
            // Zero until y falls below -0.45 and full from about -0.78; at y = -0.6 it is 0.45, a
            // blend of 0.36 after the factor 0.8.
            const float floor = std::clamp((-y - 0.45f) * 3, 0.0f, 1.0f);
            const float rocks = std::clamp(waves(x, y, z, look.seed + 5) * 0.5f + 0.5f, 0.0f, 1.0f);
            c = mix(c, mix(look.depth, engine::Color{0.55f, 0.50f, 0.38f, 1}, rocks * 0.6f),
                    floor * 0.8f);
            c = mix(c, engine::Color{1, 1, 1, 1}, shafts);
            const float grain = waves(x * 4, y * 4, z * 4, look.seed + 11) * 0.015f;
            // Adding the same grain to each channel changes brightness by at most about 7 levels
            // of 255. Clamping before the cast keeps the value in range, and the added 0.5 rounds:
            // 0.25 gives 64.25, stored as 64.
            auto byte = [&](float v) {
                return static_cast<std::uint8_t>(std::clamp(v + grain, 0.0f, 1.0f) * 255 + 0.5f);
            };
            pixels[static_cast<std::size_t>(row) * width + col] = {byte(c.r), byte(c.g), byte(c.b),
                                                                   255};
        }
    }
    texture->setPixels(pixels);
    texture->setWrapMode(engine::Wrap::Repeat);
    texture->setName(look.name);
    texture->apply();
    return texture;
}

} // namespace varnelar::look
