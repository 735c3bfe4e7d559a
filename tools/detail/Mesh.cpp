/*
 * Builds indexed triangle meshes: a generic (u, v) grid builder produces the bodies of revolution,
 * ellipsoids, shells and seabeds, while fins and tubes write their vertices and normals directly.
 * Grid shapes get their normals from the finished triangles, so that pass must come last.
 * Positions, normals and uvs run in parallel, one entry per vertex. Indices are 16-bit and only
 * appending checks the vertex count, so callers must keep grid, fin and tube sizes in range.
 */
#include "tools/detail/Mesh.h"

#include <cmath>
#include <random>
#include <stdexcept>

namespace tools::detail {
namespace {

constexpr float kPi = 3.14159265358979f;

glm::vec3 anyPerpendicular(glm::vec3 v) {
    glm::vec3 other = std::abs(v.y) < 0.9f ? glm::vec3(0, 1, 0) : glm::vec3(1, 0, 0);
    return glm::normalize(glm::cross(v, other));
}

} // namespace

// The cross product's length is twice the triangle's area, so summing it unnormalised gives large
// triangles more weight. Vertices at the same place but with different indices are not merged.
void Mesh::computeNormals() {
    normals.assign(positions.size(), glm::vec3(0.0f));
    for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
        auto a = indices[i], b = indices[i + 1], c = indices[i + 2];
        glm::vec3 n = glm::cross(positions[b] - positions[a], positions[c] - positions[a]);
        normals[a] += n;
        normals[b] += n;
        normals[c] += n;
    }
    // A vertex used by no triangle, or only by zero-area ones, gets straight up instead of a
    // division by zero.
    for (auto& n : normals) {
        float len = glm::length(n);
        n = len > 1e-12f ? n / len : glm::vec3(0, 1, 0);
    }
}

// `other` needs a normal and a uv for each position and must not be this mesh, because the loops
// read it while these arrays grow. The size test comes first, so this throw leaves the mesh
// unchanged.
void Mesh::append(const Mesh& other, const glm::mat4& transform) {
    if (positions.size() + other.positions.size() > 65535)
        throw std::length_error("mesh: more vertices than 16-bit indices can address");
    auto base = static_cast<std::uint16_t>(positions.size());
    // The inverse transpose keeps normals perpendicular to the surface under uneven scaling; the
    // transform must be invertible.
    glm::mat3 normalMatrix = glm::transpose(glm::inverse(glm::mat3(transform)));
    for (std::size_t i = 0; i < other.positions.size(); ++i) {
        positions.push_back(glm::vec3(transform * glm::vec4(other.positions[i], 1.0f)));
        normals.push_back(glm::normalize(normalMatrix * other.normals[i]));
        uvs.push_back(other.uvs[i]);
    }
    for (auto index : other.indices)
        indices.push_back(static_cast<std::uint16_t>(base + index));
}

// Both counts must be at least 1. 20 columns and 24 rows give 21 x 25 = 525 vertices and 960
// triangles; the extra column lets a closed shape have both u = 0 and u = 1 at its seam.
Mesh parametricSurface(int columns, int rows,
                       const std::function<glm::vec3(float, float)>& surface) {
    Mesh mesh;
    for (int r = 0; r <= rows; ++r) {
        for (int c = 0; c <= columns; ++c) {
            float u = float(c) / float(columns), v = float(r) / float(rows);
            mesh.positions.push_back(surface(u, v));
            mesh.uvs.emplace_back(u, v);
        }
    }
    auto at = [&](int c, int r) { return static_cast<std::uint16_t>(r * (columns + 1) + c); };
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            mesh.indices.insert(mesh.indices.end(), {at(c, r), at(c + 1, r), at(c + 1, r + 1)});
            mesh.indices.insert(mesh.indices.end(), {at(c, r), at(c + 1, r + 1), at(c, r + 1)});
        }
    }
    mesh.computeNormals();
    return mesh;
}

Mesh lathe(float length, float height, float width, int rings, int sides,
           const std::function<float(float)>& radius) {
    // u goes around and v along, so `sides` become columns and `rings` rows. `radius` is a
    // fraction of the half extents: 0.5 with a height of 0.04 reaches 0.01 above the axis.
    return parametricSurface(sides, rings, [=](float u, float v) {
        float angle = u * 2.0f * kPi;
        float r = radius(v);
        return glm::vec3((v - 0.5f) * length, std::sin(angle) * r * height * 0.5f,
                         std::cos(angle) * r * width * 0.5f);
    });
}

Mesh ellipsoid(glm::vec3 radii, int slices, int stacks) {
    return parametricSurface(slices, stacks, [=](float u, float v) {
        float theta = u * 2.0f * kPi, phi = v * kPi;
        return glm::vec3(std::sin(phi) * std::cos(theta) * radii.x, -std::cos(phi) * radii.y,
                         std::sin(phi) * std::sin(theta) * radii.z);
    });
}

Mesh fin(const std::vector<glm::vec2>& outline, float thickness) {
    Mesh mesh;
    glm::vec2 lo(1e9f), hi(-1e9f);
    for (auto p : outline) {
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
    }
    for (int side = 0; side < 2; ++side) {
        float z = side == 0 ? thickness * 0.5f : -thickness * 0.5f;
        auto base = static_cast<std::uint16_t>(mesh.positions.size());
        for (auto p : outline) {
            mesh.positions.emplace_back(p.x, p.y, z);
            mesh.normals.emplace_back(0, 0, side == 0 ? 1.0f : -1.0f);
            mesh.uvs.push_back((p - lo) / glm::max(hi - lo, glm::vec2(1e-6f)));
        }
        // A fan from point 0, which must therefore see the whole outline. Fewer than three points
        // give no triangles, and the back side swaps two indices to wind the other way.
        for (std::size_t i = 1; i + 1 < outline.size(); ++i) {
            auto b = static_cast<std::uint16_t>(base + i),
                 c = static_cast<std::uint16_t>(base + i + 1);
            if (side == 0)
                mesh.indices.insert(mesh.indices.end(), {base, b, c});
            else
                mesh.indices.insert(mesh.indices.end(), {base, c, b});
        }
    }
    return mesh;
}

// Needs at least two points, and neighbouring points must differ for each segment to have a
// direction.
Mesh tube(const std::vector<glm::vec3>& path, float r0, float r1, int sides) {
    Mesh mesh;
    glm::vec3 normal = anyPerpendicular(path[1] - path[0]);
    for (std::size_t i = 0; i < path.size(); ++i) {
        glm::vec3 dir =
            glm::normalize(i + 1 < path.size() ? path[i + 1] - path[i] : path[i] - path[i - 1]);
        // Carry the frame along the path so the tube does not twist.
        normal = glm::normalize(normal - dir * glm::dot(normal, dir));
        glm::vec3 binormal = glm::cross(dir, normal);
        float t = float(i) / float(path.size() - 1);
        float r = r0 + (r1 - r0) * t;
        for (int s = 0; s <= sides; ++s) {
            float a = float(s) / float(sides) * 2.0f * kPi;
            glm::vec3 offset = normal * std::cos(a) + binormal * std::sin(a);
            mesh.positions.push_back(path[i] + offset * r);
            mesh.normals.push_back(offset);
            mesh.uvs.emplace_back(float(s) / float(sides), t);
        }
    }
    auto at = [&](std::size_t ring, int s) {
        return static_cast<std::uint16_t>(ring * std::size_t(sides + 1) + std::size_t(s));
    };
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        for (int s = 0; s < sides; ++s) {
            mesh.indices.insert(mesh.indices.end(), {at(i, s), at(i + 1, s), at(i + 1, s + 1)});
            mesh.indices.insert(mesh.indices.end(), {at(i, s), at(i + 1, s + 1), at(i, s + 1)});
        }
    }
    return mesh;
}

Mesh seashell(float size, int columns, int rows) {
    // A conch: a spiral tube that widens as it turns, opening at one end.
    Mesh mesh = parametricSurface(columns, rows, [=](float u, float v) {
        // Three turns along u, one trip around the tube along v. `grow` runs from 1 to e; at u = 0
        // the terms cancel, so the first column collapses to a tip at the origin.
        float s = u * 6.0f * kPi, t = v * 2.0f * kPi;
        float grow = std::exp(s / (6.0f * kPi));
        float c = std::cos(t * 0.5f);
        return glm::vec3(2.0f * (1.0f - grow) * std::cos(s) * c * c,
                         1.0f - std::exp(s / (3.0f * kPi)) - std::sin(t) + grow * std::sin(t),
                         2.0f * (-1.0f + grow) * std::sin(s) * c * c) *
               (size / 6.0f);
    });
    return mesh;
}

Mesh seabed(float radius, int rings, int sides, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> bump(-0.04f, 0.04f);
    std::vector<float> heights(std::size_t((rings + 1) * (sides + 1)));
    for (auto& h : heights)
        h = bump(rng) * radius;
    Mesh mesh = parametricSurface(sides, rings, [&](float u, float v) {
        // Rounding recovers the grid indices, where a plain cast could land one too low. The
        // modulo gives the last column the heights of the first, so the disc closes without a
        // step.
        int c = int(std::lround(u * float(sides))) % sides, r = int(std::lround(v * float(rings)));
        float a = u * 2.0f * kPi;
        // Row 0 is the centre point repeated, so it needs one shared height. Elsewhere the bumps
        // grow with v, up to 4% of the radius at the rim.
        float h = r == 0 ? 0.0f : heights[std::size_t(r * (sides + 1) + c)] * v;
        return glm::vec3(std::cos(a) * v * radius, h, -std::sin(a) * v * radius);
    });
    return mesh;
}

} // namespace tools::detail
