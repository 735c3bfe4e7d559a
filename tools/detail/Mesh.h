#pragma once
// Procedural triangle meshes for the sample models. Y up; units are metres.
#include <glm/glm.hpp>

#include <cstdint>
#include <functional>
#include <vector>

namespace tools::detail {

struct Mesh {
    std::vector<glm::vec3> positions;
    std::vector<glm::vec3> normals;
    std::vector<glm::vec2> uvs;
    std::vector<std::uint16_t> indices;

    // Smooth normals from the triangles (area-weighted).
    void computeNormals();
    // Adds `other` moved by `transform`.
    void append(const Mesh& other, const glm::mat4& transform = glm::mat4(1.0f));
};

// A grid of (u, v) in [0, 1]² mapped through `surface`; `columns` x `rows` quads.
Mesh parametricSurface(int columns, int rows,
                       const std::function<glm::vec3(float, float)>& surface);
// A body of revolution about X: `radius(t)` for t in [0, 1] from -length/2 to +length/2,
// scaled by `height` in Y and `width` in Z.
Mesh lathe(float length, float height, float width, int rings, int sides,
           const std::function<float(float)>& radius);
Mesh ellipsoid(glm::vec3 radii, int slices, int stacks);
// A flat convex outline in the XY plane, seen from both sides.
Mesh fin(const std::vector<glm::vec2>& outline, float thickness);
// A tube along `path` whose radius goes from `r0` to `r1`.
Mesh tube(const std::vector<glm::vec3>& path, float r0, float r1, int sides);
Mesh seashell(float size, int columns, int rows);
Mesh seabed(float radius, int rings, int sides, std::uint32_t seed);

} // namespace tools::detail
