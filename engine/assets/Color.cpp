/*
 * Converts colours between floats and bytes, scaling by 255 and rounding to the nearest byte.
 */
#include "engine/assets/Color.h"

#include <algorithm>
#include <cmath>

namespace engine {
namespace {
std::uint8_t toByte(float v) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}
} // namespace

// Bits above the low 24 are ignored: 0xFF8000 gives red 1, green 128/255 and blue 0.
Color Color::hex(std::uint32_t rgb, float alpha) {
    return {((rgb >> 16) & 0xff) / 255.0f, ((rgb >> 8) & 0xff) / 255.0f, (rgb & 0xff) / 255.0f,
            alpha};
}

Rgba8 toColor32(Color c) {
    return {toByte(c.r), toByte(c.g), toByte(c.b), toByte(c.a)};
}

Color toColor(Rgba8 c) {
    return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
}

} // namespace engine
