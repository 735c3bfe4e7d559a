/*
 * Draws numbers and points from one shared Mersenne Twister. Each draw advances it, so repeating a
 * seeded run needs the same calls in the same order.
 */
#include "engine/core/Random.h"

#include <random>

#include <glm/geometric.hpp>

namespace engine {
namespace {
// Created on first use with a seed from random_device, so runs differ until seed() is called.
std::mt19937& generator() {
    static std::mt19937 g(std::random_device{}());
    return g;
}
} // namespace

void Random::seed(std::uint32_t value) {
    generator().seed(value);
}

int Random::range(int min, int max) {
    if (max <= min) return min;
    // The distribution includes both its bounds, hence max - 1.
    return std::uniform_int_distribution<int>(min, max - 1)(generator());
}

float Random::range(float min, float max) {
    if (max < min) std::swap(min, max);
    // Closed interval: draw on [0, 2^24] so both ends are reachable.
    constexpr std::uint32_t steps = 1u << 24;
    auto k = std::uniform_int_distribution<std::uint32_t>(0, steps)(generator());
    return min + (max - min) * (static_cast<float>(k) / static_cast<float>(steps));
}

float Random::value() {
    return range(0.0f, 1.0f);
}

glm::vec3 Random::insideUnitSphere() {
    for (;;) {
        // One draw a statement: the order of constructor arguments is the compiler's.
        const float x = range(-1.0f, 1.0f);
        const float y = range(-1.0f, 1.0f);
        const float z = range(-1.0f, 1.0f);
        const glm::vec3 p(x, y, z);
        // Rejecting points outside the ball keeps the density even; about 52% of tries pass, so
        // the number of draws varies.
        if (glm::dot(p, p) <= 1.0f) return p;
    }
}

glm::vec2 Random::insideUnitCircle() {
    for (;;) {
        const float x = range(-1.0f, 1.0f);
        const float y = range(-1.0f, 1.0f);
        const glm::vec2 p(x, y);
        if (glm::dot(p, p) <= 1.0f) return p;
    }
}

} // namespace engine
