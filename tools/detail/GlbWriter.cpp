/*
 * Collects meshes, materials, textures, skins, nodes and animations in one tinygltf model and
 * writes it out as a binary glTF string. Raw bytes go into a single shared buffer, a view marks
 * their range, an accessor gives them a type, and meshes, skins and animation samplers refer to
 * accessors by index. Adding an element returns its index, which later calls take as an argument.
 * A parent node, a skinned node or an animation has to exist before a call names it.
 */
#include "tools/detail/GlbWriter.h"

#include <nlohmann/json.hpp>
#include <tiny_gltf.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace tools::detail {

struct GlbWriter::Model {
    tinygltf::Model gltf;
    std::vector<unsigned char>& bytes() { return gltf.buffers[0].data; }

    // Appends raw data as a buffer view, 4-byte aligned as accessors require.
    int view(const void* data, std::size_t size, int target) {
        // Ten bytes already in the buffer get two zeros, so the new view starts at offset 12. The
        // offset is read after the padding and before the append.
        auto& b = bytes();
        while (b.size() % 4)
            b.push_back(0);
        tinygltf::BufferView v;
        v.buffer = 0;
        v.byteOffset = b.size();
        v.byteLength = size;
        // Zero leaves the target unset, as for images, animation data and inverse bind matrices,
        // which are neither vertex nor index buffers.
        if (target) v.target = target;
        auto* p = static_cast<const unsigned char*>(data);
        b.insert(b.end(), p, p + size);
        gltf.bufferViews.push_back(v);
        return int(gltf.bufferViews.size() - 1);
    }

    int accessor(int view, int componentType, std::size_t count, int type,
                 std::vector<double> min = {}, std::vector<double> max = {}) {
        tinygltf::Accessor a;
        a.bufferView = view;
        a.componentType = componentType;
        a.count = count;
        a.type = type;
        a.minValues = std::move(min);
        a.maxValues = std::move(max);
        gltf.accessors.push_back(a);
        return int(gltf.accessors.size() - 1);
    }

    // Each element has to be a tight run of floats, because the count per element comes from its
    // size: 3 for a glm::vec3, 16 for a glm::mat4. bounds asks for the smallest and largest value
    // of each component.
    template <class T> int floats(const std::vector<T>& values, int type, int target, bool bounds) {
        constexpr int n = sizeof(T) / sizeof(float);
        std::vector<double> lo, hi;
        // With no values the bounds stay empty, so the 1e30 starting values do not reach the file.
        if (bounds && !values.empty()) {
            lo.assign(n, 1e30);
            hi.assign(n, -1e30);
            for (auto& v : values) {
                const float* f = reinterpret_cast<const float*>(&v);
                for (int i = 0; i < n; ++i) {
                    lo[i] = std::min(lo[i], double(f[i]));
                    hi[i] = std::max(hi[i], double(f[i]));
                }
            }
        }
        int v = view(values.data(), values.size() * sizeof(T), target);
        return accessor(v, TINYGLTF_COMPONENT_TYPE_FLOAT, values.size(), type, lo, hi);
    }

    int sampler(int animation, const std::vector<float>& times, int output,
                const std::string& interpolation = "LINEAR") {
        auto& anim = gltf.animations[std::size_t(animation)];
        tinygltf::AnimationSampler s;
        // glTF requires a minimum and maximum on the key times, so bounds are on here.
        s.input = floats(times, TINYGLTF_TYPE_SCALAR, 0, true);
        s.output = output;
        s.interpolation = interpolation;
        anim.samplers.push_back(s);
        return int(anim.samplers.size() - 1);
    }

    void channel(int animation, int node, int sampler, const char* path) {
        tinygltf::AnimationChannel c;
        c.sampler = sampler;
        c.target_node = node;
        c.target_path = path;
        gltf.animations[std::size_t(animation)].channels.push_back(c);
    }
};

// The other methods use buffer 0 and scene 0 without a check, so both are made here, before
// anything is added.
GlbWriter::GlbWriter() : _model(std::make_unique<Model>()) {
    _model->gltf.asset.version = "2.0";
    _model->gltf.asset.generator = "varnelar-content";
    _model->gltf.buffers.emplace_back();
    _model->gltf.scenes.emplace_back();
    _model->gltf.defaultScene = 0;
}

GlbWriter::~GlbWriter() = default;

int GlbWriter::addTexture(const std::vector<unsigned char>& encoded, const std::string& mimeType) {
    auto& g = _model->gltf;
    tinygltf::Image image;
    image.bufferView = _model->view(encoded.data(), encoded.size(), 0);
    image.mimeType = mimeType;
    g.images.push_back(image);
    // The first texture creates the one sampler, and every texture then uses index 0.
    if (g.samplers.empty()) {
        tinygltf::Sampler s;
        s.magFilter = TINYGLTF_TEXTURE_FILTER_LINEAR;
        s.minFilter = TINYGLTF_TEXTURE_FILTER_LINEAR_MIPMAP_LINEAR;
        g.samplers.push_back(s);
    }
    tinygltf::Texture texture;
    texture.source = int(g.images.size() - 1);
    texture.sampler = 0;
    g.textures.push_back(texture);
    return int(g.textures.size() - 1);
}

int GlbWriter::addMaterial(const std::string& name, std::array<float, 4> baseColor, float metallic,
                           float roughness, int texture) {
    tinygltf::Material m;
    m.name = name;
    m.pbrMetallicRoughness.baseColorFactor = {baseColor[0], baseColor[1], baseColor[2],
                                              baseColor[3]};
    m.pbrMetallicRoughness.metallicFactor = metallic;
    m.pbrMetallicRoughness.roughnessFactor = roughness;
    if (texture >= 0) m.pbrMetallicRoughness.baseColorTexture.index = texture;
    m.doubleSided = true;
    _model->gltf.materials.push_back(m);
    return int(_model->gltf.materials.size() - 1);
}

namespace {

// Converts JSON recursively. Whole numbers are tested before numbers in general, because is_number
// is true for both and 3 would otherwise become a double. Null ends up as an empty value.
tinygltf::Value toValue(const nlohmann::json& j) {
    if (j.is_boolean()) return tinygltf::Value(j.get<bool>());
    if (j.is_number_integer()) return tinygltf::Value(j.get<int>());
    if (j.is_number()) return tinygltf::Value(j.get<double>());
    if (j.is_string()) return tinygltf::Value(j.get<std::string>());
    if (j.is_array()) {
        tinygltf::Value::Array a;
        for (auto& e : j)
            a.push_back(toValue(e));
        return tinygltf::Value(std::move(a));
    }
    if (j.is_object()) {
        tinygltf::Value::Object o;
        for (auto& [k, v] : j.items())
            o[k] = toValue(v);
        return tinygltf::Value(std::move(o));
    }
    return {};
}

} // namespace

int GlbWriter::addMaterial(const MaterialLook& look) {
    int index =
        addMaterial(look.name, look.baseColor, look.metallic, look.roughness, look.baseTexture);
    // Taken after the short overload has appended the material. That overload sets doubleSided to
    // true, and the look's own value replaces it below.
    auto& m = _model->gltf.materials[std::size_t(index)];
    if (look.normalTexture >= 0) m.normalTexture.index = look.normalTexture;
    if (look.emissiveTexture >= 0) m.emissiveTexture.index = look.emissiveTexture;
    m.emissiveFactor = {look.emissive[0], look.emissive[1], look.emissive[2]};
    m.alphaMode = look.alphaMode;
    m.alphaCutoff = look.alphaCutoff;
    m.doubleSided = look.doubleSided;
    return index;
}

// Builds each part through the single-mesh overload, takes over its primitive and drops the
// temporary mesh again. The primitive stays valid because its views and accessors remain in the
// model. All parts read one skin list: after a first part of 3 vertices, a second of 5 uses
// entries 3 to 7, and a list that is too short makes at throw.
int GlbWriter::addMesh(const std::string& name, const std::vector<MeshPart>& parts,
                       const std::vector<VertexSkin>& skin) {
    auto& m = *_model;
    tinygltf::Mesh out;
    out.name = name;
    std::size_t first = 0;
    for (auto& part : parts) {
        int single = addMesh(name, *part.mesh, part.material);
        tinygltf::Primitive p = m.gltf.meshes[std::size_t(single)].primitives[0];
        m.gltf.meshes.pop_back();
        if (!skin.empty()) {
            std::vector<std::uint16_t> joints;
            std::vector<glm::vec4> weights;
            for (std::size_t i = 0; i < part.mesh->positions.size(); ++i) {
                const auto& s = skin.at(first + i);
                joints.insert(joints.end(), s.joints.begin(), s.joints.end());
                weights.push_back(s.weights);
            }
            // joints is flat, four numbers or 8 bytes per vertex, while the accessor counts
            // vertices, not numbers.
            int jv = m.view(joints.data(), joints.size() * sizeof(std::uint16_t),
                            TINYGLTF_TARGET_ARRAY_BUFFER);
            p.attributes["JOINTS_0"] = m.accessor(jv, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT,
                                                  part.mesh->positions.size(), TINYGLTF_TYPE_VEC4);
            p.attributes["WEIGHTS_0"] =
                m.floats(weights, TINYGLTF_TYPE_VEC4, TINYGLTF_TARGET_ARRAY_BUFFER, false);
        }
        first += part.mesh->positions.size();
        out.primitives.push_back(p);
    }
    m.gltf.meshes.push_back(out);
    return int(m.gltf.meshes.size() - 1);
}

// inverseBind has to follow the order of joints, since glTF pairs them by position. The node has
// to exist already, because its skin index is set here.
int GlbWriter::addSkin(int node, const std::vector<int>& joints,
                       const std::vector<glm::mat4>& inverseBind) {
    auto& m = *_model;
    tinygltf::Skin skin;
    skin.joints = joints;
    skin.inverseBindMatrices = m.floats(inverseBind, TINYGLTF_TYPE_MAT4, 0, false);
    m.gltf.skins.push_back(skin);
    int index = int(m.gltf.skins.size() - 1);
    m.gltf.nodes[std::size_t(node)].skin = index;
    return index;
}

int GlbWriter::addMatrixNode(const std::string& name, int mesh, int parent,
                             const glm::mat4& matrix) {
    // The default transform makes addNode write no translation, rotation or scale, which glTF does
    // not allow beside a matrix.
    int index = addNode(name, mesh, parent);
    auto& node = _model->gltf.nodes[std::size_t(index)];
    // glm stores matrices column by column, as glTF expects, so the 16 floats are copied in memory
    // order.
    const float* f = &matrix[0][0];
    node.matrix.assign(f, f + 16);
    return index;
}

// Malformed text makes parse throw before the assignment, so the node keeps its former extras.
void GlbWriter::setNodeExtras(int node, const std::string& json) {
    _model->gltf.nodes[std::size_t(node)].extras = toValue(nlohmann::json::parse(json));
}

void GlbWriter::addChannel(int animation, int node, const std::string& path,
                           const std::vector<float>& times, const std::vector<glm::vec4>& values,
                           const std::string& interpolation) {
    int output = 0;
    // Rotations keep all four components; any other path drops w and is stored as three. The
    // counts of times and values are not compared here, so matching them is up to the caller.
    if (path == "rotation") {
        output = _model->floats(values, TINYGLTF_TYPE_VEC4, 0, false);
    } else {
        std::vector<glm::vec3> xyz;
        for (auto& v : values)
            xyz.emplace_back(v);
        output = _model->floats(xyz, TINYGLTF_TYPE_VEC3, 0, false);
    }
    _model->channel(animation, node, _model->sampler(animation, times, output, interpolation),
                    path.c_str());
}

// Positions carry bounds because glTF demands them there; normals and texture coordinates do
// without. Indices are written as 16-bit numbers, so one mesh cannot address more than 65536
// vertices.
int GlbWriter::addMesh(const std::string& name, const Mesh& mesh, int material) {
    auto& m = *_model;
    tinygltf::Primitive p;
    p.mode = TINYGLTF_MODE_TRIANGLES;
    p.material = material;
    p.attributes["POSITION"] =
        m.floats(mesh.positions, TINYGLTF_TYPE_VEC3, TINYGLTF_TARGET_ARRAY_BUFFER, true);
    p.attributes["NORMAL"] =
        m.floats(mesh.normals, TINYGLTF_TYPE_VEC3, TINYGLTF_TARGET_ARRAY_BUFFER, false);
    p.attributes["TEXCOORD_0"] =
        m.floats(mesh.uvs, TINYGLTF_TYPE_VEC2, TINYGLTF_TARGET_ARRAY_BUFFER, false);
    int iv = m.view(mesh.indices.data(), mesh.indices.size() * sizeof(std::uint16_t),
                    TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
    p.indices = m.accessor(iv, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, mesh.indices.size(),
                           TINYGLTF_TYPE_SCALAR);
    tinygltf::Mesh out;
    out.name = name;
    out.primitives.push_back(p);
    m.gltf.meshes.push_back(out);
    return int(m.gltf.meshes.size() - 1);
}

int GlbWriter::addNode(const std::string& name, int mesh, int parent,
                       const NodeTransform& transform) {
    auto& g = _model->gltf;
    tinygltf::Node node;
    node.name = name;
    node.mesh = mesh;
    auto& t = transform.translation;
    auto& r = transform.rotation;
    auto& s = transform.scale;
    // Parts equal to the defaults are left out, so an untransformed node stores none of the three.
    if (t != glm::vec3(0.0f)) node.translation = {t.x, t.y, t.z};
    // glm's constructor takes w first, but glTF wants x, y, z, w.
    if (r != glm::quat(1.0f, 0.0f, 0.0f, 0.0f)) node.rotation = {r.x, r.y, r.z, r.w};
    if (s != glm::vec3(1.0f)) node.scale = {s.x, s.y, s.z};
    g.nodes.push_back(node);
    int index = int(g.nodes.size() - 1);
    // A negative parent hangs the node on the scene as a root. Otherwise the parent must already
    // be there, as its child list is extended here.
    if (parent < 0)
        g.scenes[0].nodes.push_back(index);
    else
        g.nodes[std::size_t(parent)].children.push_back(index);
    return index;
}

int GlbWriter::addAnimation(const std::string& name) {
    tinygltf::Animation a;
    a.name = name;
    _model->gltf.animations.push_back(a);
    return int(_model->gltf.animations.size() - 1);
}

void GlbWriter::addRotationChannel(int animation, int node, const std::vector<float>& times,
                                   const std::vector<glm::quat>& rotations) {
    std::vector<glm::vec4> xyzw;
    for (auto& q : rotations)
        xyzw.emplace_back(q.x, q.y, q.z, q.w);
    int output = _model->floats(xyzw, TINYGLTF_TYPE_VEC4, 0, false);
    _model->channel(animation, node, _model->sampler(animation, times, output), "rotation");
}

void GlbWriter::addTranslationChannel(int animation, int node, const std::vector<float>& times,
                                      const std::vector<glm::vec3>& translations) {
    int output = _model->floats(translations, TINYGLTF_TYPE_VEC3, 0, false);
    _model->channel(animation, node, _model->sampler(animation, times, output), "translation");
}

// Works on a copy, so the writer stays usable and more can be added before another write. The
// buffer is filled up with zeros to a multiple of 4: 10 bytes become (10 + 3) & ~3 = 12.
std::string GlbWriter::write() const {
    tinygltf::Model copy = _model->gltf;
    copy.buffers[0].data.resize((copy.buffers[0].data.size() + 3) & ~std::size_t(3), 0);
    std::ostringstream out;
    tinygltf::TinyGLTF writer;
    if (!writer.WriteGltfSceneToStream(&copy, out, false, true))
        throw std::runtime_error("glb: tinygltf could not write the model");
    return out.str();
}

} // namespace tools::detail
