/*
 * Builds triangle meshes, either from a caller's arrays or as ready-made shapes, and keeps
 * per-vertex arrays and index lists in step. Positions come first, because the other setters
 * measure lengths and index ranges against the vertices already stored. Replacing the positions
 * throws out whatever no longer matches them. The cube and sphere generate plain arrays and hand
 * them to fromArrays(), which checks everything before it makes a mesh, then fills in missing
 * normals and the bounds.
 */
#include "engine/assets/Mesh.h"

#include "engine/core/Log.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace engine {
namespace {

// An empty list passes, so a submesh without triangles is valid. Code that looks vertices up by
// index relies on this check having been made when the list or the vertices were stored.
bool indicesFit(const std::vector<std::uint32_t>& indices, std::size_t vertexCount) {
    if (indices.size() % 3 != 0) return false;
    return std::all_of(indices.begin(), indices.end(),
                       [&](std::uint32_t i) { return i < vertexCount; });
}

// Appends triangle (a, b, c) wound so that its front faces along `outward`.
void addTriangle(std::vector<std::uint32_t>& out, const std::vector<vec3>& v, std::uint32_t a,
                 std::uint32_t b, std::uint32_t c, vec3 outward) {
    // The cross product points to the side from which a, b, c runs clockwise in left-handed space.
    // If that is away from `outward`, swapping b and c turns the triangle over.
    vec3 n = glm::cross(v[b] - v[a], v[c] - v[a]);
    if (glm::dot(n, outward) >= 0)
        out.insert(out.end(), {a, b, c});
    else
        out.insert(out.end(), {a, c, b});
}

} // namespace

int Mesh::liveCount() {
    return detail::LiveCounter<Mesh>::count().load();
}

std::shared_ptr<Mesh> Mesh::quad() {
    auto mesh = std::make_shared<Mesh>();
    mesh->setName("Quad");
    // Must precede the other arrays: on a mesh without vertices, setIndices() would refuse the
    // list.
    mesh->setVertices({{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {-0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}});
    mesh->setNormals(std::vector<vec3>(4, vec3(0, 0, -1)));
    mesh->setTexCoords({{0, 0}, {1, 0}, {0, 1}, {1, 1}});
    mesh->setIndices({0, 2, 3, 0, 3, 1});
    return mesh;
}

std::shared_ptr<Mesh> Mesh::cube() {
    // Corners are not shared between faces, since each face needs its own normal and UVs: 6 faces
    // give 24 vertices and 36 indices.
    std::vector<vec3> v, n;
    std::vector<vec2> uv;
    std::vector<std::uint32_t> tri;
    // Each face: outward normal and the "up" seen from outside; right = up × forward.
    const vec3 faces[6][2] = {{{0, 0, -1}, {0, 1, 0}}, {{0, 0, 1}, {0, 1, 0}},
                              {{-1, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {0, 1, 0}},
                              {{0, 1, 0}, {0, 0, 1}},  {{0, -1, 0}, {0, 0, -1}}};
    for (auto& face : faces) {
        vec3 normal = face[0], up = face[1];
        vec3 right = glm::cross(up, -normal);
        auto base = static_cast<std::uint32_t>(v.size());
        for (int j = 0; j < 4; ++j) {
            // Bit 0 of j picks right, bit 1 picks up: 0 is lower left, 1 lower right, 2 upper
            // left, 3 upper right.
            float sx = (j & 1) ? 0.5f : -0.5f, sy = (j & 2) ? 0.5f : -0.5f;
            v.push_back(normal * 0.5f + right * sx + up * sy);
            n.push_back(normal);
            uv.push_back({sx + 0.5f, sy + 0.5f});
        }
        addTriangle(tri, v, base, base + 2, base + 3, normal);
        addTriangle(tri, v, base, base + 3, base + 1, normal);
    }
    auto mesh = fromArrays(std::move(v), std::move(n), std::move(uv), {std::move(tri)});
    mesh->setName("Cube");
    return mesh;
}

std::shared_ptr<Mesh> Mesh::sphere(int segments, int rings, bool inward) {
    // Fewer than 3 segments or 2 rings would enclose no volume.
    segments = std::max(3, segments);
    rings = std::max(2, rings);
    std::vector<vec3> v, n;
    std::vector<vec2> uv;
    // Both loops include their end value. The last column repeats the positions of the first but
    // has the opposite U, so the texture does not run backwards across the seam. The defaults, 48
    // by 24, give 49 * 25 = 1225 vertices.
    for (int i = 0; i <= rings; ++i) {
        float t = static_cast<float>(i) / rings;
        // Latitude runs from -pi/2 at the bottom pole (t = 0) to pi/2 at the top, so V grows
        // upwards.
        float phi = (t - 0.5f) * glm::pi<float>();
        for (int j = 0; j <= segments; ++j) {
            float s = static_cast<float>(j) / segments;
            float theta = s * 2.0f * glm::pi<float>();
            vec3 dir(std::cos(phi) * std::sin(theta), std::sin(phi),
                     std::cos(phi) * std::cos(theta));
            v.push_back(dir * 0.5f);
            n.push_back(inward ? -dir : dir);
            uv.push_back({inward ? 1.0f - s : s, t});
        }
    }
    std::vector<std::uint32_t> tri;
    const auto row = static_cast<std::uint32_t>(segments + 1);
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < segments; ++j) {
            // Corners of one grid cell: a and b on the lower row, c and d above them. In the
            // bottom ring a and b coincide at the pole, in the top ring c and d do, which leaves
            // one real triangle there.
            std::uint32_t a = i * row + j, b = a + 1, c = a + row, d = c + 1;
            vec3 centre = glm::normalize(v[a] + v[b] + v[c] + v[d]);
            vec3 facing = inward ? -centre : centre;
            // Skip the degenerate halves at the poles.
            if (i != 0) addTriangle(tri, v, a, b, d, facing);
            if (i != rings - 1) addTriangle(tri, v, a, d, c, facing);
        }
    auto mesh = fromArrays(std::move(v), std::move(n), std::move(uv), {std::move(tri)});
    mesh->setName(inward ? "InwardSphere" : "Sphere");
    return mesh;
}

std::shared_ptr<Mesh> Mesh::fromArrays(std::vector<vec3> vertices, std::vector<vec3> normals,
                                       std::vector<vec2> uvs,
                                       std::vector<std::vector<std::uint32_t>> submeshes) {
    const std::size_t count = vertices.size();
    bool ok = (normals.empty() || normals.size() == count) && (uvs.empty() || uvs.size() == count);
    for (auto& s : submeshes)
        ok = ok && indicesFit(s, count);
    if (!ok) {
        Log::warning("Mesh::fromArrays(): attribute arrays differ in length or an index list is "
                     "broken; no mesh made");
        return nullptr;
    }
    auto mesh = std::make_shared<Mesh>();
    mesh->_vertices = std::move(vertices);
    mesh->_normals = std::move(normals);
    mesh->_uvs = std::move(uvs);
    // There is at least one submesh, if only an empty one, so triangles() with its default
    // argument has a list to return.
    mesh->_submeshes =
        submeshes.empty() ? std::vector<std::vector<std::uint32_t>>{{}} : std::move(submeshes);
    // Needs the vertices and submeshes already in place, as it reads both.
    if (mesh->_normals.empty()) mesh->computeNormals();
    mesh->computeBounds();
    return mesh;
}

void Mesh::setVertices(std::vector<vec3> vertices) {
    // Taken before the move overwrites the old vertices. Morph targets are judged by this because
    // their lists may be empty, so their lengths alone cannot show a mismatch.
    const bool sameCount = vertices.size() == _vertices.size();
    _vertices = std::move(vertices);
    // One index out of range clears the whole list of that submesh. Going from 4 vertices to 3
    // empties a list that uses index 3, while a list of 0, 1, 2 stays.
    for (auto& s : _submeshes)
        if (!indicesFit(s, _vertices.size())) s.clear();
    if (_normals.size() != _vertices.size()) _normals.clear();
    if (_uvs.size() != _vertices.size()) _uvs.clear();
    if (_colors.size() != _vertices.size()) _colors.clear();
    if (_uvs2.size() != _vertices.size()) _uvs2.clear();
    if (!sameCount) _morphTargets.reset();
    if (_joints.size() != _vertices.size()) _joints.clear(), _weights.clear();
    computeBounds();
    ++_revision;
}

void Mesh::setNormals(std::vector<vec3> normals) {
    assert((normals.empty() || normals.size() == _vertices.size()) &&
           "Mesh::setNormals(): one normal per vertex");
    _normals = std::move(normals);
    ++_revision;
}

void Mesh::setTexCoords(std::vector<vec2> uvs) {
    assert((uvs.empty() || uvs.size() == _vertices.size()) &&
           "Mesh::setTexCoords(): one UV per vertex");
    _uvs = std::move(uvs);
    ++_revision;
}

bool Mesh::setColors(std::vector<vec4> colors) {
    if (!colors.empty() && colors.size() != _vertices.size()) return false;
    _colors = std::move(colors);
    ++_revision;
    return true;
}

bool Mesh::setTexCoords2(std::vector<vec2> uvs) {
    if (!uvs.empty() && uvs.size() != _vertices.size()) return false;
    _uvs2 = std::move(uvs);
    ++_revision;
    return true;
}

bool Mesh::setMorphTargets(std::vector<MorphTarget> targets) {
    // Every target is checked before anything is stored, so a refusal keeps the old set.
    for (auto& t : targets)
        if ((!t.positions.empty() && t.positions.size() != _vertices.size()) ||
            (!t.normals.empty() && t.normals.size() != _vertices.size()))
            return false;
    // Duplicates may hold the same list, so it is replaced and not edited in place.
    _morphTargets = targets.empty()
                        ? nullptr
                        : std::make_shared<const std::vector<MorphTarget>>(std::move(targets));
    return true;
}

const std::vector<Mesh::MorphTarget>& Mesh::morphTargets() const {
    static const std::vector<MorphTarget> none;
    return _morphTargets ? *_morphTargets : none;
}

// Copies member by member, so a new member has to be added here too. The GPU slot and revision are
// left out: the copy starts at revision 1 with an empty slot.
std::shared_ptr<Mesh> Mesh::duplicate() const {
    auto copy = std::make_shared<Mesh>();
    copy->_name = _name;
    copy->_vertices = _vertices;
    copy->_normals = _normals;
    copy->_uvs = _uvs;
    copy->_colors = _colors;
    copy->_uvs2 = _uvs2;
    copy->_morphTargets = _morphTargets;
    copy->_joints = _joints;
    copy->_weights = _weights;
    copy->_submeshes = _submeshes;
    copy->_bounds = _bounds;
    return copy;
}

bool Mesh::setBoneWeights(std::vector<glm::uvec4> joints, std::vector<vec4> weights) {
    if (joints.size() != weights.size() || (!joints.empty() && joints.size() != _vertices.size()))
        return false;
    for (auto& w : weights) {
        // Negative weights count as none: (2, -1, 2, 0) becomes (2, 0, 2, 0), then (0.5, 0, 0.5,
        // 0).
        w = glm::max(w, vec4(0));
        const float sum = w.x + w.y + w.z + w.w;
        // A vertex without weight follows the first joint rather than collapsing to the origin.
        w = sum > 0 ? w / sum : vec4(1, 0, 0, 0);
    }
    _joints = std::move(joints);
    _weights = std::move(weights);
    ++_revision;
    return true;
}

void Mesh::setPartCount(int count) {
    // Shrinking drops the last submeshes with their triangles; growing adds empty ones.
    _submeshes.resize(static_cast<std::size_t>(std::max(1, count)));
    ++_revision;
}

const std::vector<std::uint32_t>& Mesh::triangles(int submesh) const {
    assert(submesh >= 0 && submesh < partCount() && "Mesh::triangles(): no such submesh");
    return _submeshes[static_cast<std::size_t>(submesh)];
}

bool Mesh::setIndices(std::vector<std::uint32_t> indices, int submesh) {
    if (submesh < 0 || !indicesFit(indices, _vertices.size())) return false;
    // Grows to reach the submesh asked for, leaving any in between empty: index 2 on a new mesh
    // makes three parts.
    if (submesh >= partCount()) _submeshes.resize(static_cast<std::size_t>(submesh) + 1);
    _submeshes[static_cast<std::size_t>(submesh)] = std::move(indices);
    ++_revision;
    return true;
}

void Mesh::computeNormals() {
    std::vector<vec3> n(_vertices.size(), vec3(0));
    for (auto& s : _submeshes)
        for (std::size_t i = 0; i + 2 < s.size(); i += 3) {
            vec3 a = _vertices[s[i]], b = _vertices[s[i + 1]], c = _vertices[s[i + 2]];
            // Left unnormalised: its length is twice the triangle's area, so larger faces pull
            // harder on the normals of the vertices they share.
            vec3 face = glm::cross(b - a, c - a);
            n[s[i]] += face, n[s[i + 1]] += face, n[s[i + 2]] += face;
        }
    // Vertices with no triangle, or whose faces cancel out, have no direction to normalise and get
    // straight up.
    for (auto& x : n)
        x = glm::length(x) > 0 ? glm::normalize(x) : vec3(0, 1, 0);
    _normals = std::move(n);
    ++_revision;
}

void Mesh::computeBounds() {
    if (_vertices.empty()) {
        _bounds = {};
        return;
    }
    // Starting from a vertex and not from zero keeps the origin out of the box. With x from 1 to
    // 3, the centre is 2 and the extent 1.
    vec3 lo = _vertices[0], hi = _vertices[0];
    for (auto& p : _vertices)
        lo = glm::min(lo, p), hi = glm::max(hi, p);
    _bounds = {(lo + hi) * 0.5f, (hi - lo) * 0.5f};
}

} // namespace engine
