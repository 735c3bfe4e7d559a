/*
 * Generates a sphere-like mesh as plain float arrays and stores it in the fixture's one primitive
 * in the encoding the caller picks. The geometry is made once by rockData, and rockGlb then
 * empties the primitive, gives it a material and lets one branch add the views and accessors.
 * Plain, quantized and Draco forms are finished by the fixture's own writer at the end, while the
 * meshopt form returns early because its JSON has to be patched after writing. Indices are
 * declared as 16-bit in all four, which limits how fine the rock can be.
 */
#pragma once
// One rock in four encodings, as makers' pipelines write them: plain floats, quantized
// (KHR_mesh_quantization), Draco-compressed and meshopt-compressed, all a node "rock". Built
// with the real encoders; used by the tests and the decode benchmark.
#include "GlbFixture.h"

#include <draco/compression/encode.h>
#include <draco/mesh/triangle_soup_mesh_builder.h>
#include <meshoptimizer.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace bundletest {

enum class RockEncoding { Plain, Quantized, Draco, Meshopt };

// Normals run parallel to positions: vertex v starts at v * 3 in both. Each three indices form one
// triangle.
struct RockData {
    std::vector<float> positions, normals; // xyz per vertex
    std::vector<std::uint32_t> indices;
};

// A bumpy sphere of radius about 1; `rings` × 2`rings` quads.
inline RockData rockData(int rings) {
    // rings must be at least 1, since 0 would divide by zero below. 16 rings give 17 × 33 = 561
    // vertices and 16 × 32 × 2 = 1024 triangles.
    RockData r;
    const int segments = rings * 2;
    for (int i = 0; i <= rings; ++i)
        for (int j = 0; j <= segments; ++j) {
            // Latitude runs from -π/2 at the bottom pole to π/2 at the top; with 16 rings, row 8
            // is the equator.
            const float phi = 3.14159265f * (float(i) / rings - 0.5f);
            // The modulo sends the last column back to angle 0 exactly, so both sides of the seam
            // have identical coordinates. Computing 2π instead would leave a rounding gap.
            const float theta = 6.2831853f * float(j % segments) / segments;
            const float x = std::cos(phi) * std::sin(theta), y = std::sin(phi),
                        z = std::cos(phi) * std::cos(theta);
            // The factor stays between 0.92 and 1.08, which is why limits of 1.1 are enough
            // further down.
            const float bump = 1 + 0.08f * std::sin(5 * theta) * std::cos(3 * phi);
            r.positions.insert(r.positions.end(), {x * bump, y * bump, z * bump});
            // These are the unit normals of the smooth sphere, not of the bumped surface.
            r.normals.insert(r.normals.end(), {x, y, z});
        }
    const auto row = static_cast<std::uint32_t>(segments + 1);
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < segments; ++j) {
            // With 33 vertices in a row, the first quad has a = 0, b = 1, c = 33, d = 34 and gives
            // the triangles 0, 1, 34 and 0, 34, 33. Seen from outside they run counter-clockwise,
            // which is the front in glTF.
            const std::uint32_t a = i * row + j, b = a + 1, c = a + row, d = c + 1;
            r.indices.insert(r.indices.end(), {a, b, d, a, d, c});
        }
    return r;
}

inline std::string rockGlb(RockEncoding encoding, int rings = 16) {
    const RockData r = rockData(rings);
    const std::size_t vertices = r.positions.size() / 3;
    Glb g;
    g.model.nodes[0].name = "rock";
    auto& p = g.model.meshes[0].primitives[0];
    // The fixture's own attributes and morph targets have another vertex count, and glTF wants all
    // attributes of a primitive to agree.
    p.attributes.clear();
    p.targets.clear();
    tinygltf::Material m;
    m.name = "stone";
    m.pbrMetallicRoughness.baseColorFactor = {0.6, 0.55, 0.5, 1};
    g.model.materials.push_back(m);
    p.material = 0;
    // Takes an index and not a reference, as adding accessors can move them in memory. A scale of
    // 1 gives limits of ±1.1, a scale of 1.1 gives ±1.
    auto bounds = [&](int accessor, float scale) {
        auto& a = g.model.accessors[std::size_t(accessor)];
        a.minValues = {-1.1 / scale, -1.1 / scale, -1.1 / scale};
        a.maxValues = {1.1 / scale, 1.1 / scale, 1.1 / scale};
    };
    // The narrowing is silent, so an index above 65535 would wrap. 180 rings still fit with 181 ×
    // 361 = 65341 vertices; 181 rings, with 66066, don't.
    std::vector<std::uint16_t> indices16(r.indices.begin(), r.indices.end());
    switch (encoding) {
    case RockEncoding::Plain:
    case RockEncoding::Quantized: {
        if (encoding == RockEncoding::Plain) {
            p.attributes["POSITION"] = g.accessorOf(r.positions, TINYGLTF_COMPONENT_TYPE_FLOAT,
                                                    TINYGLTF_TYPE_VEC3, vertices);
            p.attributes["NORMAL"] = g.accessorOf(r.normals, TINYGLTF_COMPONENT_TYPE_FLOAT,
                                                  TINYGLTF_TYPE_VEC3, vertices);
            bounds(p.attributes["POSITION"], 1);
        } else {
            // Positions as normalised shorts within ±1 (the node scales them back), normals as
            // normalised bytes, each element padded to 4 bytes.
            std::vector<std::int16_t> q;
            std::vector<std::int8_t> n;
            for (std::size_t i = 0; i < vertices; ++i) {
                for (int c = 0; c < 3; ++c) {
                    // Dividing by 1.1 keeps the value within ±1, so it can't overflow a short:
                    // 1.08 becomes 32171, which reads back as about 1.08 after the node's scale.
                    q.push_back(std::int16_t(std::lround(r.positions[i * 3 + c] / 1.1f * 32767)));
                    n.push_back(std::int8_t(std::lround(r.normals[i * 3 + c] * 127)));
                }
                q.push_back(0);
                n.push_back(0);
            }
            const int qv = g.data(q.data(), q.size() * 2);
            // Three shorts take 6 bytes, but each vertex occupies 8 with its padding. Without the
            // stride a reader would assume tight packing and take the second vertex from the wrong
            // place.
            g.model.bufferViews[std::size_t(qv)].byteStride = 8;
            const int nv = g.data(n.data(), n.size());
            g.model.bufferViews[std::size_t(nv)].byteStride = 4;
            p.attributes["POSITION"] =
                g.accessor(qv, TINYGLTF_COMPONENT_TYPE_SHORT, vertices, TINYGLTF_TYPE_VEC3);
            // back() is the accessor just added, so the flag has to be set before the next one is
            // created.
            g.model.accessors.back().normalized = true;
            bounds(p.attributes["POSITION"], 1.1f);
            p.attributes["NORMAL"] =
                g.accessor(nv, TINYGLTF_COMPONENT_TYPE_BYTE, vertices, TINYGLTF_TYPE_VEC3);
            g.model.accessors.back().normalized = true;
            // Undoes the division by 1.1. The scale is uniform, so it doesn't bend the normals.
            g.model.nodes[0].scale = {1.1, 1.1, 1.1};
            g.model.extensionsUsed.push_back("KHR_mesh_quantization");
            g.model.extensionsRequired.push_back("KHR_mesh_quantization");
        }
        // Rounds the count up to even, so 5 would become 6 and the data would fill whole 4-byte
        // units. The accessor gets the unpadded count, so padding would never be drawn.
        indices16.resize((indices16.size() + 1) / 2 * 2);
        p.indices = g.accessorOf(indices16, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT,
                                 TINYGLTF_TYPE_SCALAR, r.indices.size());
        break;
    }
    case RockEncoding::Draco: {
        draco::TriangleSoupMeshBuilder builder;
        const std::size_t faces = r.indices.size() / 3;
        builder.Start(static_cast<int>(faces));
        const int pos =
            builder.AddAttribute(draco::GeometryAttribute::POSITION, 3, draco::DT_FLOAT32);
        const int nrm =
            builder.AddAttribute(draco::GeometryAttribute::NORMAL, 3, draco::DT_FLOAT32);
        for (std::size_t f = 0; f < faces; ++f) {
            const float* v[3];
            const float* n[3];
            for (int c = 0; c < 3; ++c) {
                v[c] = &r.positions[r.indices[f * 3 + c] * 3];
                n[c] = &r.normals[r.indices[f * 3 + c] * 3];
            }
            builder.SetAttributeValuesForFace(pos, draco::FaceIndex(std::uint32_t(f)), v[0], v[1],
                                              v[2]);
            builder.SetAttributeValuesForFace(nrm, draco::FaceIndex(std::uint32_t(f)), n[0], n[1],
                                              n[2]);
        }
        // Finalize merges corners with equal values, among them the two sides of the seam. The
        // point count can thus be lower than the vertex count, and the accessors below take theirs
        // from the mesh.
        auto mesh = builder.Finalize();
        draco::Encoder encoder;
        // Quantization is lossy: 14 bits over a width of about 2.2 give steps of roughly 0.00013,
        // so decoded positions match the source only within a tolerance.
        encoder.SetAttributeQuantization(draco::GeometryAttribute::POSITION, 14);
        encoder.SetAttributeQuantization(draco::GeometryAttribute::NORMAL, 10);
        draco::EncoderBuffer out;
        // An encoding failure is reported as an empty string, which callers must not take for a
        // file.
        if (!encoder.EncodeMeshToBuffer(*mesh, &out).ok()) return {};
        const int view = g.data(out.data(), out.size());
        const auto points = std::size_t(mesh->num_points());
        // The view index -1 means that the accessor has no data of its own. It states the type and
        // count after decoding, and the bytes are found through the extension.
        p.attributes["POSITION"] =
            g.accessor(-1, TINYGLTF_COMPONENT_TYPE_FLOAT, points, TINYGLTF_TYPE_VEC3);
        bounds(p.attributes["POSITION"], 1);
        p.attributes["NORMAL"] =
            g.accessor(-1, TINYGLTF_COMPONENT_TYPE_FLOAT, points, TINYGLTF_TYPE_VEC3);
        p.indices = g.accessor(-1, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT,
                               std::size_t(mesh->num_faces()) * 3, TINYGLTF_TYPE_SCALAR);
        using Value = tinygltf::Value;
        // The extension refers to attributes by Draco's unique ids, not by their position in the
        // mesh.
        Value::Object attributes{
            {"POSITION", Value(int(mesh->attribute(mesh->GetNamedAttributeId(
                                                       draco::GeometryAttribute::POSITION))
                                       ->unique_id()))},
            {"NORMAL",
             Value(int(mesh->attribute(mesh->GetNamedAttributeId(draco::GeometryAttribute::NORMAL))
                           ->unique_id()))}};
        p.extensions["KHR_draco_mesh_compression"] =
            Value(Value::Object{{"bufferView", Value(view)}, {"attributes", Value(attributes)}});
        g.model.extensionsUsed.push_back("KHR_draco_mesh_compression");
        g.model.extensionsRequired.push_back("KHR_draco_mesh_compression");
        break;
    }
    case RockEncoding::Meshopt: {
        // Positions and normals interleaved, 24 bytes a vertex; indices as 16-bit triangles.
        std::vector<float> interleaved;
        for (std::size_t i = 0; i < vertices; ++i) {
            interleaved.insert(interleaved.end(), &r.positions[i * 3], &r.positions[i * 3 + 3]);
            interleaved.insert(interleaved.end(), &r.normals[i * 3], &r.normals[i * 3 + 3]);
        }
        // The encoder needs room for the worst case and returns the size it used, to which the
        // vector is then cut.
        std::vector<unsigned char> vb(meshopt_encodeVertexBufferBound(vertices, 24));
        vb.resize(
            meshopt_encodeVertexBuffer(vb.data(), vb.size(), interleaved.data(), vertices, 24));
        std::vector<unsigned char> ib(meshopt_encodeIndexBufferBound(r.indices.size(), vertices));
        ib.resize(
            meshopt_encodeIndexBuffer(ib.data(), ib.size(), r.indices.data(), r.indices.size()));
        const int vbRaw = g.data(vb.data(), vb.size());
        const int ibRaw = g.data(ib.data(), ib.size());
        const std::size_t vbOffset = g.model.bufferViews[std::size_t(vbRaw)].byteOffset;
        const std::size_t ibOffset = g.model.bufferViews[std::size_t(ibRaw)].byteOffset;
        // The stand-in buffer the decoded views live in; it holds no bytes itself. (The
        // writer keeps no extensions of buffers and views: they are added to its JSON below.)
        g.model.buffers.emplace_back();
        nlohmann::json views = nlohmann::json::object();
        // Sizes after decoding: for 16 rings 561 × 24 = 13464 bytes of vertices and 3072 × 2 =
        // 6144 bytes of indices.
        const std::size_t vbytes = vertices * 24, ibytes = r.indices.size() * 2;
        // Describes one range twice: the view gives the decoded layout in buffer 1, and the entry
        // in views records where the compressed bytes lie in buffer 0. Only vertex views get a
        // stride of their own, as glTF doesn't allow one on index views.
        auto compressedView = [&](std::size_t at, std::size_t length, std::size_t fallbackAt,
                                  std::size_t bytes, int stride, std::size_t count,
                                  const char* mode) {
            tinygltf::BufferView v;
            v.buffer = 1;
            v.byteOffset = fallbackAt;
            v.byteLength = bytes;
            if (std::string(mode) == "ATTRIBUTES") v.byteStride = std::size_t(stride);
            g.model.bufferViews.push_back(v);
            const int index = int(g.model.bufferViews.size() - 1);
            views[std::to_string(index)] = {{"buffer", 0},          {"byteOffset", at},
                                            {"byteLength", length}, {"byteStride", stride},
                                            {"count", count},       {"mode", mode}};
            return index;
        };
        const int vv = compressedView(vbOffset, vb.size(), 0, vbytes, 24, vertices, "ATTRIBUTES");
        const int iv =
            compressedView(ibOffset, ib.size(), vbytes, ibytes, 2, r.indices.size(), "TRIANGLES");
        p.attributes["POSITION"] =
            g.accessor(vv, TINYGLTF_COMPONENT_TYPE_FLOAT, vertices, TINYGLTF_TYPE_VEC3);
        bounds(p.attributes["POSITION"], 1);
        p.attributes["NORMAL"] =
            g.accessor(vv, TINYGLTF_COMPONENT_TYPE_FLOAT, vertices, TINYGLTF_TYPE_VEC3);
        // Normals share the interleaved view and start after the three position floats, 12 bytes
        // into each vertex.
        g.model.accessors.back().byteOffset = 12;
        p.indices = g.accessor(iv, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, r.indices.size(),
                               TINYGLTF_TYPE_SCALAR);
        g.model.extensionsUsed.push_back("EXT_meshopt_compression");
        g.model.extensionsRequired.push_back("EXT_meshopt_compression");
        return editJson(g.bytes(), [&](std::string& text) {
            auto j = nlohmann::json::parse(text);
            // Replaces the whole entry of the second buffer. Its length covers both decoded
            // ranges, vertices first and indices after them, and the fallback flag marks it as
            // having no data in the file.
            j["buffers"][1] = {{"byteLength", vbytes + ibytes},
                               {"extensions", {{"EXT_meshopt_compression", {{"fallback", true}}}}}};
            for (auto& [index, e] : views.items())
                j["bufferViews"][std::stoul(index)]["extensions"]["EXT_meshopt_compression"] = e;
            text = j.dump();
        });
    }
    }
    return g.bytes();
}

} // namespace bundletest
