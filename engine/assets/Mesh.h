#pragma once
// Triangle geometry: per-vertex positions, normals and texture coordinates, and one index list
// per submesh (a renderer draws submesh i with its material i). Front faces are wound clockwise
// as seen from the front, as suits the engine's left-handed space. Move-only; share through
// std::shared_ptr. Importers build meshes from arrays with fromArrays().
#include "engine/assets/detail/GpuResource.h"
#include "engine/core/Math.h"

#include <glm/vec4.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace engine {

struct Bounds {
    vec3 center{0};
    vec3 extents{0}; // half the size
    vec3 min() const { return center - extents; }
    vec3 max() const { return center + extents; }
    vec3 size() const { return extents * 2.0f; }
};

class Mesh {
public:
    Mesh() = default;
    Mesh(Mesh&&) noexcept = default;
    Mesh& operator=(Mesh&&) noexcept = default;
    Mesh(const Mesh&) = delete;
    Mesh& operator=(const Mesh&) = delete;

    // Unit quad in the XY plane facing -Z (towards a camera that looks along +Z), UV 0..1.
    static std::shared_ptr<Mesh> quad();
    // Unit cube centred on the origin, one UV square per face.
    static std::shared_ptr<Mesh> cube();
    // Sphere of radius 0.5. `inward` faces it to its centre (normals in, U mirrored) so that a
    // panorama on it reads correctly from inside.
    static std::shared_ptr<Mesh> sphere(int segments = 48, int rings = 24, bool inward = false);
    // nullptr (with a warning) when the arrays do not fit together: normals and uvs must be
    // empty or as long as vertices, every index list a multiple of 3 within range.
    static std::shared_ptr<Mesh> fromArrays(std::vector<vec3> vertices, std::vector<vec3> normals,
                                            std::vector<vec2> uvs,
                                            std::vector<std::vector<std::uint32_t>> submeshes);

    // Meshes alive in the process (a release is visible here).
    static int liveCount();

    const std::string& name() const { return _name; }
    void setName(std::string name) { _name = std::move(name); }

    const std::vector<vec3>& vertices() const { return _vertices; }
    const std::vector<vec3>& normals() const { return _normals; }
    const std::vector<vec2>& uvs() const { return _uvs; }
    int vertexCount() const { return static_cast<int>(_vertices.size()); }
    // Replacing the vertices drops triangles that no longer fit.
    void setVertices(std::vector<vec3> vertices);
    void setNormals(std::vector<vec3> normals);
    void setTexCoords(std::vector<vec2> uvs);

    // Per-vertex colours (linear RGBA) that multiply the material's colour; empty: white.
    // Empty or one per vertex; false (nothing changed) otherwise.
    const std::vector<vec4>& colors() const { return _colors; }
    bool setColors(std::vector<vec4> colors);
    // A second set of texture coordinates, for textures that name set 1; empty: set 1 reads
    // as set 0. Empty or one per vertex; false (nothing changed) otherwise.
    const std::vector<vec2>& uvs2() const { return _uvs2; }
    bool setTexCoords2(std::vector<vec2> uvs);

    // Morph targets: per-vertex displacements that a mesh view blends in by its weights.
    // Each list empty (the target does not move it) or one per vertex.
    struct MorphTarget {
        std::vector<vec3> positions, normals;
    };
    const std::vector<MorphTarget>& morphTargets() const;
    bool setMorphTargets(std::vector<MorphTarget> targets);

    // An independent mesh with the same arrays (no GPU copy yet; morph targets are shared).
    std::shared_ptr<Mesh> duplicate() const;

    // Skinning: up to four joints per vertex and their weights (normalised to sum 1 here).
    // Both empty, or one entry per vertex; false (nothing changed) otherwise.
    const std::vector<glm::uvec4>& boneIndices() const { return _joints; }
    const std::vector<vec4>& boneWeights() const { return _weights; }
    bool setBoneWeights(std::vector<glm::uvec4> joints, std::vector<vec4> weights);
    bool skinned() const { return !_joints.empty(); }

    int partCount() const { return static_cast<int>(_submeshes.size()); }
    void setPartCount(int count);
    const std::vector<std::uint32_t>& triangles(int submesh = 0) const;
    // Returns false (and keeps the old list) when the count is not a multiple of 3 or an index
    // is out of range.
    bool setIndices(std::vector<std::uint32_t> indices, int submesh = 0);

    // Area-weighted face normals, pointing out of the front faces.
    void computeNormals();
    void computeBounds();
    const Bounds& bounds() const { return _bounds; }

    // For the renderer: moves on every change.
    std::uint64_t revision() const { return _revision; }
    detail::GpuSlot& gpuSlot() const { return _gpu; }

private:
    std::string _name;
    std::vector<vec3> _vertices;
    std::vector<vec3> _normals;
    std::vector<vec2> _uvs;
    std::vector<vec4> _colors;
    std::vector<vec2> _uvs2;
    std::shared_ptr<const std::vector<MorphTarget>> _morphTargets; // shared by duplicates
    std::vector<glm::uvec4> _joints;
    std::vector<vec4> _weights;
    std::vector<std::vector<std::uint32_t>> _submeshes{{}};
    Bounds _bounds;
    std::uint64_t _revision = 1;
    mutable detail::GpuSlot _gpu;
    detail::LiveCounter<Mesh> _counter;
};

} // namespace engine
