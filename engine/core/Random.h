#pragma once
// Seedable random numbers for gameplay. One process-wide generator, as scenes expect.
#include <cstdint>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace engine {

class Random {
public:
    static void seed(std::uint32_t value);
    // [min, max): the upper bound is never returned; min when max <= min.
    static int range(int min, int max);
    // [min, max]: both bounds can be returned.
    static float range(float min, float max);
    static float value(); // [0, 1]
    static glm::vec3 insideUnitSphere();
    static glm::vec2 insideUnitCircle();
};

} // namespace engine
