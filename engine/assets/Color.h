/*
 * Represents colours as small values that are copied freely, in a float form for arithmetic and a
 * byte form for storage. Both start as opaque black.
 */
#pragma once
// An RGBA colour with float channels in 0..1, and its 8-bit form.
#include <cstdint>

namespace engine {

struct Rgba8;

struct Color {
    float r = 0, g = 0, b = 0, a = 1;

    constexpr Color() = default;
    constexpr Color(float r_, float g_, float b_, float a_ = 1) : r(r_), g(g_), b(b_), a(a_) {}

    static constexpr Color white() { return {1, 1, 1, 1}; }
    static constexpr Color black() { return {0, 0, 0, 1}; }
    static constexpr Color clear() { return {0, 0, 0, 0}; }
    static constexpr Color red() { return {1, 0, 0, 1}; }
    static constexpr Color green() { return {0, 1, 0, 1}; }
    static constexpr Color blue() { return {0, 0, 1, 1}; }

    // From 0xRRGGBB, opaque.
    static Color hex(std::uint32_t rgb, float alpha = 1);

    // Alpha is multiplied too: two colours of alpha 0.5 give 0.25. Results are not clamped.
    friend constexpr Color operator*(Color x, Color y) {
        return {x.r * y.r, x.g * y.g, x.b * y.b, x.a * y.a};
    }
    // Compares floats exactly, so 0.5 sent through Rgba8 returns as 128/255 and no longer matches.
    friend constexpr bool operator==(Color, Color) = default;
};

struct Rgba8 {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;

    friend constexpr bool operator==(Rgba8, Rgba8) = default;
};

// Rounded, channels clamped to 0..1 first.
Rgba8 toColor32(Color c);
Color toColor(Rgba8 c);

} // namespace engine
