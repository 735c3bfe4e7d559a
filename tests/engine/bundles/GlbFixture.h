#pragma once
// Small GLB files made with tinygltf for the loader's edge cases: one node "box" holding a
// single front-facing triangle, and knobs to break it in the ways a bad file can.
#include <tiny_gltf.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace bundletest {

struct Glb {
    tinygltf::Model model;

    // A triangle in glTF space, wound counter-clockwise seen from +Z (its front).
    Glb() {
        model.asset.version = "2.0";
        const float positions[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        const std::uint16_t indices[] = {0, 1, 2, 0};
        auto& bytes = model.buffers.emplace_back().data;
        bytes.resize(sizeof positions + sizeof indices);
        std::memcpy(bytes.data(), positions, sizeof positions);
        std::memcpy(bytes.data() + sizeof positions, indices, sizeof indices);
        view(0, sizeof positions);
        view(sizeof positions, 6);
        accessor(0, TINYGLTF_COMPONENT_TYPE_FLOAT, 3, TINYGLTF_TYPE_VEC3);
        accessor(1, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, 3, TINYGLTF_TYPE_SCALAR);
        tinygltf::Primitive p;
        p.attributes["POSITION"] = 0;
        p.indices = 1;
        p.mode = TINYGLTF_MODE_TRIANGLES;
        model.meshes.emplace_back().primitives.push_back(p);
        tinygltf::Node node;
        node.name = "box";
        node.mesh = 0;
        model.nodes.push_back(node);
        model.scenes.emplace_back().nodes.push_back(0);
        model.defaultScene = 0;
    }

    int view(std::size_t offset, std::size_t length, int buffer = 0) {
        tinygltf::BufferView v;
        v.buffer = buffer;
        v.byteOffset = offset;
        v.byteLength = length;
        model.bufferViews.push_back(v);
        return int(model.bufferViews.size() - 1);
    }
    int accessor(int view, int component, std::size_t count, int type) {
        tinygltf::Accessor a;
        a.bufferView = view;
        a.componentType = component;
        a.count = count;
        a.type = type;
        model.accessors.push_back(a);
        return int(model.accessors.size() - 1);
    }
    // Bytes appended to the buffer (4-aligned) behind a view of their own.
    int data(const void* bytes, std::size_t length) {
        auto& buffer = model.buffers[0].data;
        while (buffer.size() % 4)
            buffer.push_back(0);
        const std::size_t at = buffer.size();
        const auto* p = static_cast<const std::uint8_t*>(bytes);
        buffer.insert(buffer.end(), p, p + length);
        return view(at, length);
    }
    template <class T>
    int accessorOf(const std::vector<T>& values, int component, int type, std::size_t count) {
        return accessor(data(values.data(), values.size() * sizeof(T)), component, count, type);
    }
    // Another mesh on the same triangle (positions and indices shared with mesh 0).
    int copyMesh() {
        model.meshes.push_back(model.meshes[0]);
        return int(model.meshes.size() - 1);
    }
    // Every vertex of `mesh` fully on joint `joint` of its node's skin.
    void weights(int mesh, std::uint8_t joint) {
        auto& p = model.meshes[std::size_t(mesh)].primitives[0];
        p.attributes["JOINTS_0"] =
            accessorOf(std::vector<std::uint8_t>(12, joint), TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE,
                       TINYGLTF_TYPE_VEC4, 3);
        p.attributes["WEIGHTS_0"] =
            accessorOf(std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0},
                       TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC4, 3);
    }
    // A new child node of "box"; returns its index.
    int child(const std::string& name, int mesh = -1) {
        tinygltf::Node n;
        n.name = name;
        n.mesh = mesh;
        model.nodes.push_back(n);
        const int at = int(model.nodes.size() - 1);
        model.nodes[0].children.push_back(at);
        return at;
    }
    int skin(std::vector<int> joints) {
        tinygltf::Skin s;
        s.joints = std::move(joints);
        model.skins.push_back(s);
        return int(model.skins.size() - 1);
    }

    // An embedded picture used as the base colour of a material on the triangle.
    void texture(const std::vector<std::uint8_t>& encoded, const std::string& mime) {
        auto& bytes = model.buffers[0].data;
        const std::size_t at = bytes.size();
        bytes.insert(bytes.end(), encoded.begin(), encoded.end());
        while (bytes.size() % 4)
            bytes.push_back(0);
        tinygltf::Image image;
        image.bufferView = view(at, encoded.size());
        image.mimeType = mime;
        model.images.push_back(image);
        tinygltf::Texture t;
        t.source = 0;
        model.textures.push_back(t);
        tinygltf::Material m;
        m.name = "pictured";
        m.pbrMetallicRoughness.baseColorTexture.index = 0;
        model.materials.push_back(m);
        model.meshes[0].primitives[0].material = 0;
    }

    std::string bytes() const {
        std::ostringstream out;
        tinygltf::TinyGLTF writer;
        writer.WriteGltfSceneToStream(&model, out, false, true);
        return out.str();
    }
};

inline void save(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// The JSON chunk of a GLB, edited as text and put back (lengths and padding fixed up).
inline std::string editJson(const std::string& glb, const std::function<void(std::string&)>& edit) {
    std::uint32_t jsonLength = 0;
    std::memcpy(&jsonLength, glb.data() + 12, 4);
    std::string json = glb.substr(20, jsonLength);
    edit(json);
    while (json.size() % 4)
        json.push_back(' ');
    std::string rest = glb.substr(20 + jsonLength);
    std::string out = glb.substr(0, 12);
    const auto length = static_cast<std::uint32_t>(json.size());
    out.append(reinterpret_cast<const char*>(&length), 4);
    out.append("JSON");
    out += json + rest;
    const auto total = static_cast<std::uint32_t>(out.size());
    std::memcpy(out.data() + 8, &total, 4);
    return out;
}

} // namespace bundletest
