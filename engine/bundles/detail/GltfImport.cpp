/*
 * Turns the bytes of a GLB into the engine's own template data, in two stages. Parsing checks the
 * container's header, has compressed parts decoded, and lets tinygltf build a tree without opening
 * another file; the resulting model can then be summarised, searched by node name, or imported
 * from. An import starts at one named node and must run in order: the node walk decides what
 * belongs to the template, then meshes, materials, textures and skins are built for those nodes,
 * and animations come last because they look up both. On the way, data moves from glTF's space to
 * the engine's: X is mirrored, V is flipped and triangles are reversed. A failure sets the shared
 * error text and ends the import, while references that leave the chosen subtree only add
 * warnings.
 */
#include "engine/bundles/detail/GltfImport.h"

#include "engine/bundles/detail/GltfExtensions.h"

#include <glm/gtc/type_ptr.hpp>
#include <glm/gtx/matrix_decompose.hpp>
#include <nlohmann/json.hpp>
#include <tiny_gltf.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>

namespace engine::detail {

// What parseGlb hands out, as a pointer to const: the import and the queries below only read it,
// so several templates can be taken from one parse.
struct ParsedModel {
    tinygltf::Model gltf;
    ExtensionUse extensions;
    // Filled in order: first the lines prepareGlb adds about extensions, then tinygltf's own,
    // prefixed with "glTF: ".
    std::vector<std::string> warnings;
};

namespace {

using nlohmann::json;

// Images are decoded by the engine, after their sizes were checked. Bytes from a data URI are
// kept; those of a buffer view are read later from the checked view.
bool keepImageBytes(tinygltf::Image* image, const int, std::string*, std::string*, int, int,
                    const unsigned char* bytes, int size, void*) {
    // Success is reported even when nothing was kept. An image that has neither a buffer view nor
    // bytes is caught by parseGlb after loading, where it can be named in the error.
    if (image->bufferView < 0 && bytes && size > 0) image->image.assign(bytes, bytes + size);
    return true;
}

// A bundle is one self-contained file: no other file is ever opened on its behalf. (Every
// file "exists" so that the read below refuses it with the reason.)
bool noFileExists(const std::string&, void*) {
    return true;
}
// The path stays as the file wrote it, so the refusal in noFileRead quotes the maker's own text.
std::string noExpand(const std::string& path, void*) {
    return path;
}
// Fails on every path. The text is appended to what tinygltf has collected so far, and parseGlb
// passes that on as the error when the load fails.
bool noFileRead(std::vector<unsigned char>*, std::string* err, const std::string& path, void*) {
    if (err) *err += "a bundle may not refer to other files (" + path + ")\n";
    return false;
}
bool noFileWrite(std::string*, const std::string&, const std::vector<unsigned char>&, void*) {
    return false;
}

// Whether a + b <= limit, worked out without forming a sum that could wrap. With a = 10, b = 5 and
// limit = 12 the test is 5 <= 2, so it fails; limit - a cannot go below zero because a <= limit is
// tested first.
bool addFits(std::size_t a, std::size_t b, std::size_t limit) {
    return a <= limit && b <= limit - a;
}

// Where the bytes of a buffer view are, once checked against its buffer.
bool viewBytes(const tinygltf::Model& m, int viewIndex, const std::uint8_t*& data,
               std::size_t& length, std::string& error) {
    // The sign is tested before the cast: a negative index turned into size_t would be a huge
    // number and the message would no longer show why. The outputs `data` and `length` are written
    // only on success, which summarize relies on.
    if (viewIndex < 0 || static_cast<std::size_t>(viewIndex) >= m.bufferViews.size()) {
        error = "buffer view " + std::to_string(viewIndex) + " does not exist";
        return false;
    }
    const auto& view = m.bufferViews[static_cast<std::size_t>(viewIndex)];
    if (view.buffer < 0 || static_cast<std::size_t>(view.buffer) >= m.buffers.size()) {
        error = "buffer view " + std::to_string(viewIndex) + " names a missing buffer";
        return false;
    }
    const auto& buffer = m.buffers[static_cast<std::size_t>(view.buffer)].data;
    // Offset and length both come from the file, so their sum may wrap; addFits compares them
    // without adding.
    if (!addFits(view.byteOffset, view.byteLength, buffer.size())) {
        error = "buffer view " + std::to_string(viewIndex) + " reaches past its buffer";
        return false;
    }
    // This points into the model's own buffer, nothing is copied. It is valid only while the
    // ParsedModel lives and its buffers are left alone.
    data = buffer.data() + view.byteOffset;
    length = view.byteLength;
    return true;
}

// Numbers per element for the accessor types the importer uses. Other types, such as 2x2 and 3x3
// matrices, give 0, which matches no caller's expected count, so readAccessor refuses them.
int componentCount(int type) {
    switch (type) {
    case TINYGLTF_TYPE_SCALAR:
        return 1;
    case TINYGLTF_TYPE_VEC2:
        return 2;
    case TINYGLTF_TYPE_VEC3:
        return 3;
    case TINYGLTF_TYPE_VEC4:
        return 4;
    case TINYGLTF_TYPE_MAT4:
        return 16;
    default:
        return 0;
    }
}

// Size of one number. The 0 for an unlisted type makes readAccessor refuse the accessor before
// component() is reached, so a type added here must be handled there too.
int componentBytes(int type) {
    switch (type) {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
        return 1;
    case TINYGLTF_COMPONENT_TYPE_SHORT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
        return 2;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
    case TINYGLTF_COMPONENT_TYPE_FLOAT:
        return 4;
    default:
        return 0;
    }
}

// Reads one number at `p`, which the caller has already checked to be inside the view. Values are
// copied out with memcpy since `p` may be unaligned for its type. `normalized` matters only to the
// 8 and 16 bit types; 32 bit integers and floats come back as they are.
double component(const std::uint8_t* p, int type, bool normalized) {
    switch (type) {
    case TINYGLTF_COMPONENT_TYPE_BYTE: {
        auto v = static_cast<std::int8_t>(*p);
        // Signed bytes reach one step further down than up: -128 / 127 is about -1.008, so the
        // result is held at -1. The 16 bit case below does the same for -32768.
        return normalized ? std::max(v / 127.0, -1.0) : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
        return normalized ? *p / 255.0 : *p;
    case TINYGLTF_COMPONENT_TYPE_SHORT: {
        std::int16_t v;
        std::memcpy(&v, p, 2);
        return normalized ? std::max(v / 32767.0, -1.0) : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
        std::uint16_t v;
        std::memcpy(&v, p, 2);
        return normalized ? v / 65535.0 : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    // Only floats arrive here, because componentBytes gave 0 for whatever type has no case above.
    default: {
        float v;
        std::memcpy(&v, p, 4);
        return v;
    }
    }
}

// Reads an accessor as `components` numbers per element, every byte checked to lie within its
// buffer view. A missing view reads as zeros, as glTF says.
bool readAccessor(const tinygltf::Model& m, int index, int components, std::vector<double>& out,
                  std::string& error) {
    if (index < 0 || static_cast<std::size_t>(index) >= m.accessors.size()) {
        error = "accessor " + std::to_string(index) + " does not exist";
        return false;
    }
    const auto& a = m.accessors[static_cast<std::size_t>(index)];
    const std::string which = "accessor " + std::to_string(index);
    const int n = componentCount(a.type), size = componentBytes(a.componentType);
    // The match is exact, so a caller that can take more than one shape, as colours() does with
    // RGB and RGBA, has to look at the accessor's type before it asks.
    if (n != components || size == 0) {
        error = which + " has the wrong type for its use";
        return false;
    }
    // Tested before `out` is sized, as the count is just a number in the file and could ask for
    // any amount of memory. It also bounds the stride arithmetic below.
    if (a.count > MaxElements) {
        error = which + " holds " + std::to_string(a.count) + " elements, more than allowed";
        return false;
    }
    if (a.sparse.isSparse) {
        error = which + " is sparse, which bundles do not support";
        return false;
    }
    // The zeros come first, so an accessor without a view is finished already and an empty one
    // leaves `out` empty. Returning before the span is computed also keeps count - 1 from wrapping
    // at a count of 0.
    out.assign(a.count * static_cast<std::size_t>(n), 0.0);
    if (a.bufferView < 0 || a.count == 0) return true;
    const std::uint8_t* data = nullptr;
    std::size_t length = 0;
    if (!viewBytes(m, a.bufferView, data, length, error)) return false;
    const std::size_t element = static_cast<std::size_t>(n) * static_cast<std::size_t>(size);
    const int declaredStride = m.bufferViews[static_cast<std::size_t>(a.bufferView)].byteStride;
    // A stride of 0 means the elements are packed tightly, so the step is then the element's own
    // size: 12 bytes for three floats.
    const std::size_t stride =
        declaredStride > 0 ? static_cast<std::size_t>(declaredStride) : element;
    // With a smaller stride, elements would overlap one another.
    if (stride < element) {
        error = which + ": its view's stride is smaller than an element";
        return false;
    }
    // The last element must end within the view: offset + (count - 1) * stride + element.
    const std::size_t span = (a.count - 1) * stride; // count <= 2^24, stride <= 255: no overflow
    // Two steps, so that the sum used in the second is known to fit. Four elements of three floats
    // with stride 16 and offset 8 have span 48, and need 8 + 48 + 12 = 68 bytes: a view of 68
    // passes, one of 67 fails the second test.
    if (!addFits(a.byteOffset, span, length) || !addFits(a.byteOffset + span, element, length)) {
        error = which + " reaches past its buffer view";
        return false;
    }
    for (std::size_t i = 0; i < a.count; ++i) {
        const std::uint8_t* e = data + a.byteOffset + i * stride;
        for (int c = 0; c < n; ++c)
            out[i * n + c] = component(e + c * size, a.componentType, a.normalized);
    }
    return true;
}

// Reads an accessor into glm vectors, taking the expected component count from the vector type.
// What `out` held before is overwritten. An accessor with no elements succeeds and leaves `out`
// empty, which the mesh code treats like a missing attribute.
template <class V>
bool readVectors(const tinygltf::Model& m, int index, std::vector<V>& out, std::string& error) {
    constexpr int n = V::length();
    // Doubles in between hold each 32 bit integer exactly; the narrowing to float happens once,
    // below.
    std::vector<double> raw;
    if (!readAccessor(m, index, n, raw, error)) return false;
    out.resize(raw.size() / n);
    for (std::size_t i = 0; i < out.size(); ++i)
        for (int c = 0; c < n; ++c)
            out[i][c] = static_cast<float>(raw[i * n + c]);
    return true;
}

// tinygltf keeps a parsed tree; JSON rebuilt from it.
json toJson(const tinygltf::Value& value) {
    // A std::function rather than a plain lambda, because the conversion has to call itself by
    // name for nested arrays and objects.
    std::function<json(const tinygltf::Value&)> convert = [&](const tinygltf::Value& v) -> json {
        if (v.IsBool()) return v.Get<bool>();
        // Integers are taken before numbers in general, since IsNumber is true for them as well.
        // If they became doubles, the is_number_integer tests on light indices and texture
        // coordinate sets would refuse valid files.
        if (v.IsInt()) return v.Get<int>();
        if (v.IsNumber()) return v.GetNumberAsDouble();
        if (v.IsString()) return v.Get<std::string>();
        if (v.IsArray()) {
            json a = json::array();
            for (std::size_t i = 0; i < v.ArrayLen(); ++i)
                a.push_back(convert(v.Get(static_cast<int>(i))));
            return a;
        }
        if (v.IsObject()) {
            json o = json::object();
            for (auto& key : v.Keys())
                o[key] = convert(v.Get(key));
            return o;
        }
        // Whatever has no case above, null included, becomes JSON null.
        return nullptr;
    };
    return convert(value);
}

// The extras as JSON text, or an empty string when they are not an object. Callers test for empty
// and then parse the text again, so they can count on an object.
std::string extrasJson(const tinygltf::Value& extras) {
    if (!extras.IsObject()) return {};
    return toJson(extras).dump();
}

// The object of extension `name`, or an empty object.
json extension(const tinygltf::ExtensionMap& extensions, const char* name) {
    // Absent and malformed extensions look the same to the caller: an empty object on which
    // contains() is false. Where the mere presence of an extension has a meaning, the map itself
    // must be asked instead.
    auto it = extensions.find(name);
    if (it == extensions.end() || !it->second.IsObject()) return json::object();
    return toJson(it->second);
}

// A number that stays finite as the float the engine keeps.
bool finiteNumber(const json& j) {
    // The test is made on the narrowed value: 1e39 is a fine double but becomes infinity as a
    // float, so it is refused.
    return j.is_number() && std::isfinite(static_cast<float>(j.get<double>()));
}

// Reads the "collider" object of a node's extras. Only a missing or unknown type is refused with
// an error here; the other keys fall back to defaults when they are absent. Radius, height and
// axis are read for each kind, whether or not the kind has a use for them.
bool readCollider(const json& c, ColliderData& out, std::string& error) {
    const std::string type = c.value("type", "");
    if (type == "box")
        out.kind = ColliderKind::Box;
    else if (type == "sphere")
        out.kind = ColliderKind::Sphere;
    else if (type == "capsule")
        out.kind = ColliderKind::Capsule;
    else if (type == "mesh")
        out.kind = ColliderKind::Mesh;
    else {
        error = "collider type must be box, sphere, capsule or mesh";
        return false;
    }
    // A missing key, a non-array or an array of the wrong length gives the fallback rather than an
    // error.
    auto vec = [&](const char* key, vec3 fallback) {
        if (!c.contains(key) || !c[key].is_array() || c[key].size() != 3) return fallback;
        return vec3(c[key][0].get<float>(), c[key][1].get<float>(), c[key][2].get<float>());
    };
    // Authored in glTF space like the node itself.
    out.center = toEngine(vec("center", vec3(0)));
    // Extents have no direction, so the size is not mirrored as the centre is, and a negative
    // extent counts as its positive one.
    out.size = glm::abs(vec("size", vec3(1)));
    out.radius = std::abs(c.value("radius", 0.5f));
    out.height = std::abs(c.value("height", 2.0f));
    const std::string axis = c.value("axis", "y");
    // Axis as 0, 1 or 2 for x, y or z. Text other than "x" and "z" gives y.
    out.axis = axis == "x" ? 0 : axis == "z" ? 2 : 1;
    out.trigger = c.value("trigger", false);
    return true;
}

// One import of one template. It holds references to the model, the output and the error text, so
// all three must outlive it. The methods share state through `out` and the index maps: each glTF
// object is converted on first use, and later uses get the same index.
struct Importer {
    const tinygltf::Model& m;
    TemplateData& out;
    std::string& error;
    // From a glTF number to a position in the matching vector of `out`. nodeIndex has a second
    // duty: a node missing from it lies outside the template, which is how skins and animations
    // tell what to leave out.
    std::map<int, int> nodeIndex, meshIndex, materialIndex, textureIndex, skinIndex;

    // The false it returns lets a caller write `return fail(...)`, or `return ok = fail(...), -1`
    // where an index is the result: the comma expression clears `ok` and then yields -1.
    bool fail(std::string why) {
        error = std::move(why);
        return false;
    }

    // Index of the engine texture for a glTF texture. -1 has two meanings: with `ok` untouched
    // there is simply no texture, with `ok` false the import has failed, so callers must test `ok`
    // before the index.
    int texture(int gltfTexture, bool& ok) {
        if (gltfTexture < 0) return -1;
        // The key is the texture, not its image. Two textures may share a picture but differ in
        // sampler, and the filter and wrap modes are set on the decoded object, so each gets its
        // own.
        if (auto it = textureIndex.find(gltfTexture); it != textureIndex.end()) return it->second;
        if (static_cast<std::size_t>(gltfTexture) >= m.textures.size())
            return ok = fail("texture " + std::to_string(gltfTexture) + " does not exist"), -1;
        const auto& t = m.textures[static_cast<std::size_t>(gltfTexture)];
        if (t.source < 0 || static_cast<std::size_t>(t.source) >= m.images.size())
            return ok = fail("texture " + std::to_string(gltfTexture) + " has no image"), -1;
        const auto& image = m.images[static_cast<std::size_t>(t.source)];
        std::span<const std::uint8_t> bytes(image.image.data(), image.image.size());
        // An embedded picture is read in place from the checked view. Otherwise the bytes kept by
        // keepImageBytes from a data URI are used.
        if (image.bufferView >= 0) {
            const std::uint8_t* data = nullptr;
            std::size_t length = 0;
            if (!viewBytes(m, image.bufferView, data, length, error)) return ok = false, -1;
            bytes = {data, length};
        }
        const std::string which = "image " + std::to_string(t.source);
        int w = 0, h = 0;
        // The size is asked before decoding, so a small file that announces an enormous picture is
        // refused before its pixels are unpacked.
        if (!Texture::imageSize(bytes, w, h))
            return ok = fail(which + " is not a PNG or JPEG picture"), -1;
        if (w <= 0 || h <= 0 || w > MaxTextureSide || h > MaxTextureSide)
            return ok = fail(which + " is " + std::to_string(w) + "x" + std::to_string(h) +
                             ", larger than " + std::to_string(MaxTextureSide) + " a side"),
                   -1;
        auto decoded = Texture::decode(bytes);
        if (!decoded) return ok = fail(which + " cannot be decoded"), -1;
        decoded->setName(image.name.empty() ? which : image.name);
        // Only magFilter and wrapS are looked at. Without a valid sampler, or with other values in
        // it, the texture keeps the modes it had after decoding.
        if (t.sampler >= 0 && static_cast<std::size_t>(t.sampler) < m.samplers.size()) {
            const auto& s = m.samplers[static_cast<std::size_t>(t.sampler)];
            if (s.magFilter == TINYGLTF_TEXTURE_FILTER_NEAREST)
                decoded->setFilterMode(Filter::Point);
            if (s.wrapS == TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE) decoded->setWrapMode(Wrap::Clamp);
        }
        out.textures.push_back(decoded);
        const int index = static_cast<int>(out.textures.size()) - 1;
        textureIndex[gltfTexture] = index;
        return index;
    }

    // The coordinate set and KHR_texture_transform of one texture of a material, turned into
    // the engine's texture space (V flipped): F·T·R·S·F = T(o.x, 1 - o.y) + R(-r)·(0, -s.y),
    // rotation -r, scale s.
    bool textureTransform(Material& mat, std::string_view property, int texCoord,
                          const tinygltf::ExtensionMap& extensions) {
        // These defaults are the identity. With offset (0,0), scale (1,1) and rotation 0, the
        // shift below is (0,-1) and the offset becomes (0,1) + (0,-1) = (0,0), so a texture
        // without the extension comes out unmoved.
        vec2 offset(0), scale(1);
        float rotation = 0;
        const json t = extension(extensions, "KHR_texture_transform");
        // An absent key succeeds and leaves the default; a key that is present must be exactly two
        // finite numbers.
        auto pair = [&](const char* key, vec2& into) {
            if (!t.contains(key)) return true;
            const json& v = t[key];
            if (!v.is_array() || v.size() != 2 || !finiteNumber(v[0]) || !finiteNumber(v[1]))
                return false;
            into = vec2(v[0].get<float>(), v[1].get<float>());
            return true;
        };
        if (!pair("offset", offset) || !pair("scale", scale) ||
            (t.contains("rotation") && !finiteNumber(t["rotation"])) ||
            (t.contains("texCoord") && !t["texCoord"].is_number_integer()))
            return fail(mat.name() + ": a texture transform that is not numbers");
        if (t.contains("rotation")) rotation = t["rotation"].get<float>();
        // A coordinate set named inside the transform replaces the one given by the texture
        // reference, so the range test has to come after this line.
        if (t.contains("texCoord")) texCoord = t["texCoord"].get<int>();
        if (texCoord < 0 || texCoord > 1)
            return fail(mat.name() + ": texture coordinate set " + std::to_string(texCoord) +
                        " (only sets 0 and 1 are read)");
        // With rotation 0, scale (2,2) and offset (0.25,0.5), the shift is (0,-2) and the engine
        // offset (0.25,-1.5). Check at the engine's v = 1, which is glTF's v = 0: 2 * 1 - 1.5 =
        // 0.5, and glTF gives 0 * 2 + 0.5 = 0.5, which flipped is 0.5 again.
        const float c = std::cos(-rotation), s = std::sin(-rotation);
        const vec2 shift(s * scale.y, -c * scale.y); // R(-r) · (0, -s.y)
        mat.setTextureOffset(property, vec2(offset.x, 1 - offset.y) + shift);
        mat.setTextureRotation(property, -rotation);
        mat.setTextureScale(property, scale);
        mat.setTextureCoordSet(property, texCoord);
        return true;
    }

    // Index of the engine material for a glTF one. -1 is a valid argument, for a primitive without
    // a material: it skips the block below and yields a plain material. As the cache also takes -1
    // as a key, all such primitives of a template share it.
    int material(int gltfMaterial, bool& ok) {
        if (auto it = materialIndex.find(gltfMaterial); it != materialIndex.end())
            return it->second;
        auto mat = Material::create("Default");
        mat->setShading(Shading::MetallicRoughness);
        if (gltfMaterial >= 0) {
            if (static_cast<std::size_t>(gltfMaterial) >= m.materials.size())
                return ok = fail("material " + std::to_string(gltfMaterial) + " does not exist"),
                       -1;
            const auto& g = m.materials[static_cast<std::size_t>(gltfMaterial)];
            const auto& pbr = g.pbrMetallicRoughness;
            mat->setName(g.name.empty() ? "material " + std::to_string(gltfMaterial) : g.name);
            // The factor vectors are read only at their full length; otherwise the material keeps
            // the value it was created with.
            if (pbr.baseColorFactor.size() == 4)
                mat->setColor(Color(float(pbr.baseColorFactor[0]), float(pbr.baseColorFactor[1]),
                                    float(pbr.baseColorFactor[2]), float(pbr.baseColorFactor[3])));
            mat->setMetallic(std::clamp(float(pbr.metallicFactor), 0.0f, 1.0f));
            mat->setRoughness(std::clamp(float(pbr.roughnessFactor), 0.0f, 1.0f));
            if (g.emissiveFactor.size() == 3)
                mat->setEmission(vec3(float(g.emissiveFactor[0]), float(g.emissiveFactor[1]),
                                      float(g.emissiveFactor[2])));
            if (g.alphaMode == "MASK")
                mat->setAlphaMode(AlphaMode::Mask);
            else if (g.alphaMode == "BLEND")
                mat->setAlphaMode(AlphaMode::Blend);
            mat->setAlphaCutoff(float(g.alphaCutoff));
            mat->setDoubleSided(g.doubleSided);
            // The strength multiplies the colour set above, which is read back from the material,
            // so this must follow setEmission. A factor of (1, 0.5, 0) with strength 4 gives (4,
            // 2, 0).
            const json strength = extension(g.extensions, "KHR_materials_emissive_strength");
            if (strength.contains("emissiveStrength")) {
                const json& e = strength["emissiveStrength"];
                if (!finiteNumber(e) || e.get<double>() < 0)
                    return ok = fail(mat->name() + ": emissive strength must be a number >= 0"), -1;
                mat->setEmission(mat->emission() * e.get<float>());
            }
            // Presence alone switches the shading. extension() would not do here, as it returns an
            // empty object both for an empty extension and for an absent one.
            if (g.extensions.count("KHR_materials_unlit")) mat->setShading(Shading::Unlit);
            // One row per picture a material may use, so the four go through the same loading and
            // transform code. The pointers refer to the parsed model, which outlives the loop.
            struct Map {
                int index, texCoord;
                const tinygltf::ExtensionMap* extensions;
                std::string_view property;
            };
            const Map maps[] = {{pbr.baseColorTexture.index, pbr.baseColorTexture.texCoord,
                                 &pbr.baseColorTexture.extensions, Material::MainTex},
                                {g.normalTexture.index, g.normalTexture.texCoord,
                                 &g.normalTexture.extensions, Material::BumpMap},
                                {g.emissiveTexture.index, g.emissiveTexture.texCoord,
                                 &g.emissiveTexture.extensions, Material::EmissionMap},
                                {g.occlusionTexture.index, g.occlusionTexture.texCoord,
                                 &g.occlusionTexture.extensions, Material::OcclusionMap}};
            for (const auto& map : maps) {
                const int t = texture(map.index, ok);
                // Tested before `t < 0`: after a failure the index is -1 too, and the `continue`
                // would hide the error.
                if (!ok) return -1;
                if (t < 0) continue;
                mat->setTexture(map.property, out.textures[static_cast<std::size_t>(t)]);
                if (!textureTransform(*mat, map.property, map.texCoord, *map.extensions))
                    return ok = false, -1;
            }
            mat->setOcclusionStrength(
                std::clamp(static_cast<float>(g.occlusionTexture.strength), 0.0f, 1.0f));
        }
        out.materials.push_back(mat);
        const int index = static_cast<int>(out.materials.size()) - 1;
        // Stored only once the material is complete; a failure above leaves no half-made entry in
        // the map.
        materialIndex[gltfMaterial] = index;
        return index;
    }

    // True for an empty list as well, so meshes and nodes without weights pass.
    static bool finite(const std::vector<float>& values) {
        return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
    }

    // COLOR_0: RGB or RGBA, floats or normalised integers; RGB reads as opaque.
    bool colours(int accessor, std::size_t count, std::vector<vec4>& into) {
        // No COLOR_0 is no error: `into` stays empty and mesh() fills in white.
        if (accessor < 0) return true;
        if (static_cast<std::size_t>(accessor) >= m.accessors.size())
            return fail("accessor " + std::to_string(accessor) + " does not exist");
        const auto& a = m.accessors[static_cast<std::size_t>(accessor)];
        // Integers that are not normalised would come out of component() as 0 to 255 or 0 to 65535
        // instead of 0 to 1.
        if (a.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT && !a.normalized)
            return fail("vertex colours (accessor " + std::to_string(accessor) +
                        ") must be floats or normalised integers");
        // readVectors wants the exact number of components, so the type decides the path: RGB is
        // read as three and given alpha 1, and whatever else is offered to the four-component
        // read, which refuses what is not RGBA.
        if (a.type == TINYGLTF_TYPE_VEC3) {
            std::vector<vec3> rgb;
            if (!readVectors(m, accessor, rgb, error)) return false;
            for (auto& c : rgb)
                into.emplace_back(c, 1.0f);
        } else if (!readVectors(m, accessor, into, error)) {
            return false;
        }
        if (into.size() != count) return fail("vertex colours: COLOR_0 count differs");
        return true;
    }

    // All primitives of a glTF mesh become submeshes of one engine mesh.
    int mesh(int gltfMesh, bool& ok) {
        // The caller tests for a negative index, so only the upper bound is checked here.
        if (auto it = meshIndex.find(gltfMesh); it != meshIndex.end()) return it->second;
        if (static_cast<std::size_t>(gltfMesh) >= m.meshes.size())
            return ok = fail("mesh " + std::to_string(gltfMesh) + " does not exist"), -1;
        const auto& g = m.meshes[static_cast<std::size_t>(gltfMesh)];
        const std::string which = "mesh \"" + g.name + "\"";
        std::vector<vec3> positions, normals;
        std::vector<vec2> uvs;
        std::vector<glm::uvec4> joints;
        std::vector<vec4> weights;
        std::vector<std::vector<std::uint32_t>> parts;
        std::vector<vec4> colors;
        std::vector<vec2> uvs2;
        std::vector<Mesh::MorphTarget> targets;
        MeshData data;
        bool anyNormals = false, anyUvs = false, anySkin = false, anyColors = false,
             anyUvs2 = false;
        // Morph targets belong to the mesh as a whole, so the first primitive sets the number and
        // each primitive is compared with it in the loop.
        const std::size_t targetCount = g.primitives.empty() ? 0 : g.primitives[0].targets.size();
        if (targetCount > MaxMorphTargets)
            return ok = fail(which + " has " + std::to_string(targetCount) +
                             " morph targets, more than " + std::to_string(MaxMorphTargets)),
                   -1;
        targets.resize(targetCount);
        // Whether a primitive gave the target displacements for positions and for normals. The
        // arrays are padded with zeros for all vertices, so afterwards their contents can no
        // longer tell.
        std::vector<bool> targetMoves(targetCount, false), targetTurns(targetCount, false);
        for (const auto& p : g.primitives) {
            // -1 is a mode that was never set, and glTF's default is triangles.
            if (p.mode != TINYGLTF_MODE_TRIANGLES && p.mode != -1)
                return ok = fail(which + " has a primitive that is not triangles"), -1;
            auto attribute = [&](const char* name) {
                auto it = p.attributes.find(name);
                return it == p.attributes.end() ? -1 : it->second;
            };
            // Arrays of this primitive alone. From here on an empty one means that the attribute
            // is absent, and the padding further down depends on that.
            std::vector<vec3> pos, nrm;
            std::vector<vec2> uv, uv2;
            std::vector<vec4> jnt, wgt, col;
            if (attribute("POSITION") < 0) return ok = fail(which + " has no positions"), -1;
            if (!readVectors(m, attribute("POSITION"), pos, error)) return ok = false, -1;
            const std::size_t count = pos.size();
            // Reads an attribute that may be missing. If present it must have one entry per
            // position, as the copying loop below indexes all of them with the same i.
            auto optional = [&](const char* name, auto& into) {
                if (attribute(name) < 0) return true;
                if (!readVectors(m, attribute(name), into, error)) return false;
                if (into.size() != count) return fail(which + ": " + name + " count differs");
                return true;
            };
            if (!optional("NORMAL", nrm) || !optional("TEXCOORD_0", uv) ||
                !optional("JOINTS_0", jnt) || !optional("WEIGHTS_0", wgt))
                return ok = false, -1;
            if (jnt.empty() != wgt.empty())
                return ok = fail(which + " has joints without weights or weights without joints"),
                       -1;
            if (!optional("TEXCOORD_1", uv2) || !colours(attribute("COLOR_0"), count, col))
                return ok = false, -1;
            if (p.targets.size() != targetCount)
                return ok = fail(which + ": its primitives have different numbers of morph "
                                         "targets"),
                       -1;
            // Counts the vertices of earlier primitives plus this one, for every target, before
            // the target arrays are read: 8 targets over 1000 vertices make 8000 displacements.
            if (targetCount * (positions.size() + count) > MaxMorphValues)
                return ok = fail(which + ": its morph targets hold more than " +
                                 std::to_string(MaxMorphValues) + " displacements"),
                       -1;
            std::vector<std::vector<vec3>> targetPos(targetCount), targetNrm(targetCount);
            for (std::size_t k = 0; k < targetCount; ++k) {
                for (const auto& [name, accessor] : p.targets[k]) {
                    std::vector<vec3>* into = name == "POSITION" ? &targetPos[k]
                                              : name == "NORMAL" ? &targetNrm[k]
                                                                 : nullptr;
                    std::vector<vec3> ignored; // tangents: the engine keeps none
                    // Tangents are still read and their count compared, so a broken one refuses
                    // the file although its values are dropped. Other attribute names are passed
                    // over without being read.
                    if (!into && name != "TANGENT") continue;
                    if (!readVectors(m, accessor, into ? *into : ignored, error))
                        return ok = false, -1;
                    if ((into ? into->size() : ignored.size()) != count)
                        return ok = fail(which + ": morph target " + std::to_string(k) + " " +
                                         name + " count differs"),
                               -1;
                }
                targetMoves[k] = targetMoves[k] || !targetPos[k].empty();
                targetTurns[k] = targetTurns[k] || !targetNrm[k].empty();
            }
            std::vector<std::uint32_t> indices;
            if (p.indices >= 0) {
                std::vector<double> raw;
                if (!readAccessor(m, p.indices, 1, raw, error)) return ok = false, -1;
                // The range is tested on the double, before the cast, and against this primitive's
                // own vertices. Later additions of `base` therefore stay within the merged arrays.
                for (double i : raw) {
                    if (i < 0 || i >= double(count))
                        return ok = fail(which + " has an index past its vertex count"), -1;
                    indices.push_back(static_cast<std::uint32_t>(i));
                }
            } else {
                // Without indices the vertices are used in order, three to a triangle.
                for (std::size_t i = 0; i < count; ++i)
                    indices.push_back(static_cast<std::uint32_t>(i));
            }
            if (indices.size() % 3) return ok = fail(which + ": triangles are incomplete"), -1;
            // Mirroring X keeps a triangle's on-screen turn, but the engine's front faces turn
            // the other way (clockwise): each triangle is reversed.
            for (std::size_t i = 0; i + 2 < indices.size(); i += 3)
                std::swap(indices[i + 1], indices[i + 2]);
            // Where this primitive's vertices will start in the merged arrays, so it must be taken
            // before they are appended. If an earlier primitive had 4 vertices, a triangle 0,1,2
            // is first reversed to 0,2,1 and then shifted to 4,6,5.
            const auto base = static_cast<std::uint32_t>(positions.size());
            // Each accessor was held to MaxElements by itself; this holds their sum to it, which
            // also keeps the shifted indices within 32 bits.
            if (positions.size() + count > MaxElements)
                return ok = fail(which + " has too many vertices"), -1;
            for (auto& i : indices)
                i += base;
            anyNormals |= !nrm.empty(), anyUvs |= !uv.empty(), anySkin |= !jnt.empty();
            anyColors |= !col.empty(), anyUvs2 |= !uv2.empty();
            // Runs for every target, even one this primitive gives no positions or normals for: a
            // target's arrays have to line up with the merged vertices, and a zero displacement
            // leaves a vertex where it is.
            for (std::size_t k = 0; k < targetCount; ++k) {
                auto& t = targets[k];
                for (std::size_t i = 0; i < count; ++i) {
                    t.positions.push_back(targetPos[k].empty() ? vec3(0)
                                                               : toEngine(targetPos[k][i]));
                    t.normals.push_back(targetNrm[k].empty() ? vec3(0) : toEngine(targetNrm[k][i]));
                }
            }
            // Each array grows by `count`, whatever the primitive offers. Skipping a missing
            // attribute would shift the values of all later primitives onto the wrong vertices, so
            // a neutral value is put in: white, zero, or no joint weight.
            for (std::size_t i = 0; i < count; ++i) {
                colors.push_back(col.empty() ? vec4(1) : col[i]);
                // V is measured from the opposite edge in the engine: 0.25 becomes 0.75.
                // textureTransform relies on this same flip, so the two must change together.
                uvs2.push_back(uv2.empty() ? vec2(0) : vec2(uv2[i].x, 1 - uv2[i].y));
                positions.push_back(toEngine(pos[i]));
                normals.push_back(nrm.empty() ? vec3(0) : toEngine(nrm[i]));
                uvs.push_back(uv.empty() ? vec2(0) : vec2(uv[i].x, 1 - uv[i].y));
                joints.push_back(jnt.empty() ? glm::uvec4(0) : glm::uvec4(jnt[i]));
                weights.push_back(wgt.empty() ? vec4(0) : wgt[i]);
            }
            // Submeshes and data.materials grow in step, one entry each per primitive, so the same
            // position in both belongs together.
            parts.push_back(std::move(indices));
            const int mat = material(p.material, ok);
            if (!ok) return -1;
            data.materials.push_back(mat);
        }
        if (!anyUvs) uvs.clear();
        // The engine's mesh wants normals for every vertex or none (it then computes them).
        if (!anyNormals) normals.clear();
        auto engineMesh = Mesh::fromArrays(std::move(positions), std::move(normals), std::move(uvs),
                                           std::move(parts));
        if (!engineMesh) return ok = fail(which + " does not fit together"), -1;
        // The optional arrays are handed over only if some primitive had them; otherwise they hold
        // nothing but padding.
        if (anySkin && !engineMesh->setBoneWeights(std::move(joints), std::move(weights)))
            return ok = fail(which + ": skin weights do not fit its vertices"), -1;
        if (anyColors) engineMesh->setColors(std::move(colors));
        if (anyUvs2) engineMesh->setTexCoords2(std::move(uvs2));
        // Padding of targets that never move a position or normal is dropped here. Normal
        // displacements also go when the mesh has no normals of its own in the file, since there
        // is nothing authored for them to displace.
        for (std::size_t k = 0; k < targetCount; ++k) {
            if (!targetMoves[k]) targets[k].positions.clear();
            if (!targetTurns[k] || !anyNormals) targets[k].normals.clear();
        }
        if (!engineMesh->setMorphTargets(std::move(targets)))
            return ok = fail(which + ": morph targets do not fit its vertices"), -1;
        // Default weights may be missing altogether, but a partial list is refused.
        if (!g.weights.empty() && g.weights.size() != targetCount)
            return ok = fail(which + " has " + std::to_string(g.weights.size()) +
                             " default weights for " + std::to_string(targetCount) +
                             " morph targets"),
                   -1;
        for (double w : g.weights)
            data.defaultWeights.push_back(static_cast<float>(w));
        if (!finite(data.defaultWeights))
            return ok = fail(which + " has a default weight that is not a number"), -1;
        engineMesh->setName(g.name.empty() ? "mesh " + std::to_string(gltfMesh) : g.name);
        data.mesh = engineMesh;
        out.meshes.push_back(std::move(data));
        const int index = static_cast<int>(out.meshes.size()) - 1;
        meshIndex[gltfMesh] = index;
        return index;
    }

    // Every joint a mesh's vertices name must be one of the skin's: the shader indexes its
    // joint array with them. Checked for each mesh that uses the skin, not only the first.
    bool jointsFit(int meshForJoints, std::size_t jointCount) {
        // All four slots are tested, including those with a weight of zero. A skin with 3 joints
        // accepts 0, 1 and 2.
        for (auto& jv : out.meshes[static_cast<std::size_t>(meshForJoints)].mesh->boneIndices())
            for (int c = 0; c < 4; ++c)
                if (jv[c] >= jointCount)
                    return fail("a vertex names joint " + std::to_string(jv[c]) +
                                " of a skin with " + std::to_string(jointCount));
        return true;
    }

    // Index of the engine skin for a glTF one. The mesh is passed in only to have its joint
    // numbers checked and must already be in out.meshes, so resources() builds the mesh first.
    int skin(int gltfSkin, int meshForJoints, bool& ok) {
        if (gltfSkin < 0 || static_cast<std::size_t>(gltfSkin) >= m.skins.size())
            return ok = fail("skin " + std::to_string(gltfSkin) + " does not exist"), -1;
        const auto& g = m.skins[static_cast<std::size_t>(gltfSkin)];
        // Stays ahead of the cache lookup: the answer depends on the mesh, and below the lookup a
        // second mesh with the same skin would go unchecked.
        if (!jointsFit(meshForJoints, g.joints.size())) return ok = false, -1;
        if (auto it = skinIndex.find(gltfSkin); it != skinIndex.end()) return it->second;
        SkinData s;
        if (g.joints.size() > 64)
            return ok = fail("skin " + std::to_string(gltfSkin) + " has more than 64 joints"), -1;
        std::vector<double> raw;
        // Without bind matrices `raw` stays empty and each joint gets the identity.
        if (g.inverseBindMatrices >= 0) {
            if (!readAccessor(m, g.inverseBindMatrices, 16, raw, error)) return ok = false, -1;
            if (raw.size() != g.joints.size() * 16)
                return ok =
                           fail("skin " + std::to_string(gltfSkin) + ": one bind matrix per joint"),
                       -1;
        }
        std::size_t outside = 0;
        for (std::size_t j = 0; j < g.joints.size(); ++j) {
            auto it = nodeIndex.find(g.joints[j]);
            // A joint outside the template keeps its place as -1. Dropping it would renumber the
            // joints after it, and the vertices name joints by position.
            s.joints.push_back(it == nodeIndex.end() ? -1 : it->second);
            outside += it == nodeIndex.end();
            glm::mat4 ibm(1.0f);
            // glTF and glm both store matrices column by column, so the 16 numbers are copied in
            // the order they come.
            if (!raw.empty())
                for (int k = 0; k < 16; ++k)
                    glm::value_ptr(ibm)[k] = static_cast<float>(raw[j * 16 + k]);
            s.inverseBind.push_back(toEngine(ibm));
        }
        if (outside)
            leftOut("skin " + std::to_string(gltfSkin) + ": " + std::to_string(outside) + " of " +
                    std::to_string(g.joints.size()) +
                    " joints are outside @; its mesh does not follow them");
        out.skins.push_back(std::move(s));
        const int index = static_cast<int>(out.skins.size()) - 1;
        skinIndex[gltfSkin] = index;
        return index;
    }

    // A KHR_lights_punctual light as the extension defines it (cone angles within 0..pi/2).
    bool punctualLight(const json& index, NodeData::Light& out) {
        // The index is tested as a signed number first, so a negative one is not cast into a large
        // valid-looking value. Errors name the light only; node() puts the node's name in front.
        if (!index.is_number_integer() || index.get<long long>() < 0 ||
            static_cast<std::size_t>(index.get<long long>()) >= m.lights.size())
            return fail("it names a light that does not exist");
        const auto& l = m.lights[static_cast<std::size_t>(index.get<long long>())];
        const std::string which = "light \"" + l.name + "\"";
        // `out` is the light passed in here; it hides the importer's member of the same name.
        out.name = l.name;
        if (l.type == "directional")
            out.type = 0;
        else if (l.type == "point")
            out.type = 1;
        else if (l.type == "spot")
            out.type = 2;
        else
            return fail(which + " is of type \"" + l.type + "\", not directional, point or spot");
        // No colour in the file leaves the light's initial colour as it was.
        if (!l.color.empty()) {
            if (l.color.size() != 3) return fail(which + ": its colour needs three numbers");
            out.color = vec3(float(l.color[0]), float(l.color[1]), float(l.color[2]));
        }
        out.intensity = static_cast<float>(l.intensity);
        out.range = static_cast<float>(l.range);
        const double pi2 = 1.5707963267948966;
        const double inner = l.spot.innerConeAngle, outer = l.spot.outerConeAngle;
        // One test on the sum is enough to find a bad number, as a NaN or an infinity in any term
        // carries through the addition.
        if (!std::isfinite(out.color.x + out.color.y + out.color.z + out.intensity + out.range) ||
            out.intensity < 0 || out.range < 0 || glm::any(glm::lessThan(out.color, vec3(0))))
            return fail(which + ": colour, intensity and range must be numbers >= 0");
        // Written as the negation of what is allowed, so that a NaN angle, for which each
        // comparison is false, is refused too. The angles of other light types are not tested.
        if (out.type == 2 && !(inner >= 0 && inner < outer && outer <= pi2))
            return fail(which + ": its cone angles must be 0 <= inner < outer <= pi/2");
        // The file gives radians and the engine's light is filled with degrees: pi/4 becomes 45.
        out.inner = static_cast<float>(glm::degrees(inner));
        out.outer = static_cast<float>(glm::degrees(outer));
        return true;
    }

    // Adds a node and, depth first, everything below it. Parents are stored before their children,
    // so an entry of out.parents is smaller than its own position, and the root, called with -1,
    // is node 0. Meshes and skins are left to resources(), because a skin may name nodes that this
    // walk has not reached yet.
    bool node(int gltfNode, int parent, int depth = 0) {
        // The walk is recursive, so the depth of the file's tree would otherwise decide how much
        // stack is used.
        if (depth > 256) return fail("the node tree is deeper than 256 levels");
        if (gltfNode < 0 || static_cast<std::size_t>(gltfNode) >= m.nodes.size())
            return fail("node " + std::to_string(gltfNode) + " does not exist");
        // Each node may have a single place in the template. This also ends a cycle, since a node
        // is entered in nodeIndex before its children are visited.
        if (nodeIndex.count(gltfNode))
            return fail("node " + std::to_string(gltfNode) +
                        " is reached twice (a cycle or a shared child)");
        if (out.nodes.size() >= MaxElements) return fail("too many nodes");
        const auto& g = m.nodes[static_cast<std::size_t>(gltfNode)];
        NodeData n;
        n.name = g.name;
        // A full matrix takes precedence over separate translation, rotation and scale. It is
        // mirrored first and then taken apart, so the parts are already in engine space.
        if (g.matrix.size() == 16) {
            glm::mat4 mat;
            for (int k = 0; k < 16; ++k)
                glm::value_ptr(mat)[k] = static_cast<float>(g.matrix[static_cast<std::size_t>(k)]);
            glm::vec3 skew;
            glm::vec4 perspective;
            glm::quat rotation;
            if (!glm::decompose(toEngine(mat), n.scale, rotation, n.translation, skew, perspective))
                return fail("node \"" + g.name + "\" has a matrix that is no pose");
            n.rotation = glm::normalize(rotation);
        } else {
            if (g.translation.size() == 3)
                n.translation =
                    toEngine(vec3(g.translation[0], g.translation[1], g.translation[2]));
            // glTF stores a quaternion as x, y, z, w, while the constructor takes w first, hence
            // element 3 in front.
            if (g.rotation.size() == 4)
                n.rotation =
                    glm::normalize(toEngine(quat(float(g.rotation[3]), float(g.rotation[0]),
                                                 float(g.rotation[1]), float(g.rotation[2]))));
            // Scale needs no conversion: mirroring X on both sides of a diagonal matrix gives the
            // same matrix back.
            if (g.scale.size() == 3) n.scale = vec3(g.scale[0], g.scale[1], g.scale[2]);
        }
        if (!std::isfinite(n.translation.x + n.translation.y + n.translation.z + n.scale.x +
                           n.scale.y + n.scale.z + n.rotation.w + n.rotation.x + n.rotation.y +
                           n.rotation.z))
            return fail("node \"" + g.name + "\" has a pose that is not a number");
        // Only copied and tested for finite values here. Their number is compared with the mesh's
        // morph targets in resources(), once the mesh exists.
        for (double w : g.weights)
            n.morphWeights.push_back(static_cast<float>(w));
        if (!finite(n.morphWeights))
            return fail("node \"" + g.name + "\" has a morph weight that is not a number");
        const json lights = extension(g.extensions, "KHR_lights_punctual");
        if (lights.contains("light")) {
            NodeData::Light light;
            if (!punctualLight(lights["light"], light))
                return fail("node \"" + g.name + "\": " + error);
            n.light = light;
        }
        const std::string extras = extrasJson(g.extras);
        if (!extras.empty()) {
            json e = json::parse(extras, nullptr, false);
            if (e.contains("collider")) {
                ColliderData c;
                if (!readCollider(e["collider"], c, error))
                    return fail("node \"" + g.name + "\": " + error);
                n.collider = c;
            }
            // Kept as JSON text and not interpreted at this point.
            if (e.contains("animator")) n.animatorJson = e["animator"].dump();
            if (e.contains("description")) {
                if (!e["description"].is_string())
                    return fail("node \"" + g.name + "\": \"description\" is not a text");
                n.description = e["description"].get<std::string>();
            }
        }
        // The new node's position has to be fixed and recorded before the children are visited, as
        // they need it as their parent.
        const int index = static_cast<int>(out.nodes.size());
        nodeIndex[gltfNode] = index;
        out.nodes.push_back(std::move(n));
        out.parents.push_back(parent);
        for (int child : g.children) {
            // The child will be added at the current end, so its position is noted before the
            // call, which also appends the child's descendants. A root with children A and B,
            // where A has one child, gives A = 1, its child = 2, B = 3, and the root's list is 1,
            // 3.
            const int at = static_cast<int>(out.nodes.size());
            if (!node(child, index, depth + 1)) return false;
            // Looked up again by index instead of through a kept reference, because the recursion
            // appends to out.nodes and may move its storage.
            out.nodes[static_cast<std::size_t>(index)].children.push_back(at);
        }
        return true;
    }

    // Second pass, over the nodes that node() collected: builds the meshes and skins they use, and
    // through them materials and textures. What only nodes outside the template use is not built.
    // The order follows the glTF node numbers, as nodeIndex is a sorted map.
    bool resources() {
        bool ok = true;
        for (const auto& [gltfNode, index] : nodeIndex) {
            const auto& g = m.nodes[static_cast<std::size_t>(gltfNode)];
            // This reference can be held across the calls below, since they add to meshes,
            // materials, textures and skins but not to out.nodes.
            auto& n = out.nodes[static_cast<std::size_t>(index)];
            if (g.mesh >= 0) {
                n.mesh = mesh(g.mesh, ok);
                if (!ok) return false;
                const std::size_t targets =
                    out.meshes[static_cast<std::size_t>(n.mesh)].mesh->morphTargets().size();
                // A node without weights of its own passes; one that has them must cover every
                // target of its mesh.
                if (!n.morphWeights.empty() && n.morphWeights.size() != targets)
                    return fail("node \"" + g.name + "\" has " +
                                std::to_string(n.morphWeights.size()) + " morph weights for " +
                                std::to_string(targets) + " morph targets");
            }
            // A skin on a node without a mesh is passed over, as it has no vertices to move.
            if (g.skin >= 0 && n.mesh >= 0) {
                n.skin = skin(g.skin, n.mesh, ok);
                if (!ok) return false;
            }
        }
        return true;
    }

    // A weights channel: per key one weight per morph target of the node's mesh, split into
    // channels of four.
    bool weightChannels(const std::string& clipName, int node, int output,
                        const std::vector<double>& times, ClipChannel channel, AnimationClip& clip,
                        ClipData& data) {
        // The target count is taken from the built mesh, which is why resources() must have run
        // before.
        const int meshAt = out.nodes[static_cast<std::size_t>(node)].mesh;
        const std::size_t targets =
            meshAt < 0 ? 0
                       : out.meshes[static_cast<std::size_t>(meshAt)].mesh->morphTargets().size();
        if (targets == 0) return true; // nothing to move
        std::vector<double> values;
        if (!readAccessor(m, output, 1, values, error)) return false;
        // A cubic spline key holds three rows, the incoming tangent, the value and the outgoing
        // tangent, so 2 keys for 6 targets are 12 numbers when linear and 36 when cubic.
        const std::size_t perKey =
            targets * (channel.interpolation == Interpolation::CubicSpline ? 3 : 1);
        if (values.size() != times.size() * perKey)
            return fail("animation \"" + clipName + "\": " + std::to_string(values.size()) +
                        " weights for " + std::to_string(times.size()) + " keys of " +
                        std::to_string(targets) + " morph targets");
        // Done before the split, so that each part below is copied with the times already in it.
        for (double t : times)
            channel.times.push_back(static_cast<float>(t));
        const std::size_t rows = values.size() / targets; // one row of weights per value
        // Six targets give two channels: the first holds weights 0 to 3, the second starts at
        // firstWeight 4 and holds weights 4 and 5 with zeros in its last two places.
        for (std::size_t first = 0; first < targets; first += 4) {
            ClipChannel part = channel;
            part.firstWeight = static_cast<int>(first);
            for (std::size_t r = 0; r < rows; ++r) {
                vec4 v(0);
                for (std::size_t k = 0; k < 4 && first + k < targets; ++k)
                    v[static_cast<int>(k)] = static_cast<float>(values[r * targets + first + k]);
                part.values.push_back(v);
            }
            if (!clip.addChannel(std::move(part)))
                return fail("animation \"" + clipName + "\": key times and values do not match");
            // One entry for each channel added, so that channelNodes[i] is the node moved by
            // channel i of the clip. animations() keeps the same pairing.
            data.channelNodes.push_back(node);
        }
        return true;
    }

    // Turns each glTF animation into a clip with the channels that move nodes of this template.
    // Channels for other nodes are counted and reported, not refused.
    bool animations() {
        for (const auto& a : m.animations) {
            auto clip = std::make_shared<AnimationClip>(a.name);
            ClipData data;
            std::size_t outside = 0;
            for (const auto& c : a.channels) {
                // A channel without a target node has no entry either and counts as outside.
                auto it = nodeIndex.find(c.target_node);
                if (it == nodeIndex.end()) {
                    ++outside;
                    continue;
                }
                if (c.sampler < 0 || static_cast<std::size_t>(c.sampler) >= a.samplers.size())
                    return fail("animation \"" + a.name + "\" names a missing sampler");
                const auto& s = a.samplers[static_cast<std::size_t>(c.sampler)];
                ClipChannel channel;
                if (c.target_path == "translation")
                    channel.property = ClipProperty::Translation;
                else if (c.target_path == "rotation")
                    channel.property = ClipProperty::Rotation;
                else if (c.target_path == "scale")
                    channel.property = ClipProperty::Scale;
                else if (c.target_path == "weights")
                    channel.property = ClipProperty::Weights;
                else
                    continue;
                // An interpolation other than these two names is read as linear, glTF's default.
                channel.interpolation = s.interpolation == "STEP" ? Interpolation::Step
                                        : s.interpolation == "CUBICSPLINE"
                                            ? Interpolation::CubicSpline
                                            : Interpolation::Linear;
                std::vector<double> times;
                if (!readAccessor(m, s.input, 1, times, error)) return false;
                if (channel.property == ClipProperty::Weights) {
                    if (!weightChannels(a.name, it->second, s.output, times, channel, *clip, data))
                        return false;
                    // weightChannels has already added its channels and their nodes; going on
                    // would add the same channel a second time in the wrong shape.
                    continue;
                }
                const int n = channel.property == ClipProperty::Rotation ? 4 : 3;
                std::vector<double> values;
                if (!readAccessor(m, s.output, n, values, error)) return false;
                for (double t : times)
                    channel.times.push_back(static_cast<float>(t));
                // Steps over values, not keys: a cubic spline's tangents pass through the same
                // conversion as its values, as they live in the same mirrored space.
                for (std::size_t i = 0; i + n <= values.size(); i += n) {
                    vec4 v(float(values[i]), float(values[i + 1]), float(values[i + 2]),
                           n == 4 ? float(values[i + 3]) : 0.0f);
                    // Mirroring X keeps turns about X and reverses those about Y and Z. A quarter
                    // turn about Y, (0, 0.707, 0, 0.707), becomes (0, -0.707, 0, 0.707). Scale
                    // keys are left as they are.
                    if (channel.property == ClipProperty::Translation)
                        v = vec4(toEngine(vec3(v)), 0);
                    else if (channel.property == ClipProperty::Rotation)
                        v = vec4(v.x, -v.y, -v.z, v.w);
                    channel.values.push_back(v);
                }
                if (!clip->addChannel(std::move(channel)))
                    return fail("animation \"" + a.name + "\": key times and values do not match");
                data.channelNodes.push_back(it->second);
            }
            if (outside == a.channels.size())
                leftOut("clip \"" + a.name + "\" moves only nodes outside @ and is left out");
            else if (outside)
                leftOut("clip \"" + a.name + "\": " + std::to_string(outside) + " of " +
                        std::to_string(a.channels.size()) +
                        " channels move nodes outside @ and are left out");
            // A clip can end up empty, because its channels lay outside, had unknown paths, or
            // moved weights of a node without morph targets. It is then not added.
            if (clip->channels().empty()) continue;
            data.clip = clip;
            out.clips.push_back(std::move(data));
        }
        return true;
    }

    // Parts of the file the template does not hold are a maker's slip (the node named after
    // the bundle under the real root, say): said, not refused. '@' stands for the template.
    void leftOut(const std::string& what) { out.warnings.push_back(what); }
};

} // namespace

// Mirrors X on both sides: points arrive in engine space, s takes them to glTF space and, being
// its own inverse, back again afterwards. A translation of (3, 1, 2) becomes (-3, 1, 2). Because
// the inner mirrors cancel, converting two matrices and multiplying them equals converting their
// product, so node chains and bind matrices still fit together.
glm::mat4 toEngine(const glm::mat4& m) {
    glm::mat4 s(1.0f);
    s[0][0] = -1;
    return s * m * s;
}

// Checks the header by hand, cheapest test first, before any parser sees the bytes. Returns null
// with `error` set on failure.
std::shared_ptr<const ParsedModel> parseGlb(std::span<const std::uint8_t> bytes,
                                            std::string& error) {
    // 20 bytes are the 12 byte file header and the 8 byte header of the first chunk. This test
    // also keeps the reads at offsets 4 and 8 inside the data.
    if (bytes.size() < 20 || std::memcmp(bytes.data(), "glTF", 4) != 0) {
        error = "not a glTF binary (GLB) file";
        return nullptr;
    }
    if (std::uint32_t version = 0; std::memcpy(&version, bytes.data() + 4, 4), version != 2) {
        error = "glTF version " + std::to_string(version) + ", expected 2";
        return nullptr;
    }
    // The match has to be exact, so both a truncated file and one with extra bytes at the end are
    // refused.
    if (std::uint32_t length = 0;
        std::memcpy(&length, bytes.data() + 8, 4), length != bytes.size()) {
        error = "the file says it is " + std::to_string(length) + " bytes but has " +
                std::to_string(bytes.size());
        return nullptr;
    }
    if (bytes.size() > MaxGlbBytes) {
        // Shifting by 20 divides by 1048576, turning bytes into megabytes for the message.
        error = "the file is larger than " + std::to_string(MaxGlbBytes >> 20) + " MB";
        return nullptr;
    }
    auto parsed = std::make_shared<ParsedModel>();
    // Declared at this level because `bytes` may be pointed at it below, and it has to live until
    // the load has finished.
    std::vector<std::uint8_t> decoded;
    if (!prepareGlb(bytes, decoded, parsed->extensions, parsed->warnings, error)) return nullptr;
    if (!decoded.empty()) bytes = decoded;
    tinygltf::TinyGLTF loader;
    // Both hooks must be in place before the load. Otherwise tinygltf would use its own image and
    // file handling.
    loader.SetImageLoader(keepImageBytes, nullptr);
    loader.SetFsCallbacks({noFileExists, noExpand, noFileRead, noFileWrite, nullptr});
    std::string err, warn;
    bool ok = false;
    try {
        ok = loader.LoadBinaryFromMemory(&parsed->gltf, &err, &warn, bytes.data(),
                                         static_cast<unsigned int>(bytes.size()));
    } catch (const std::exception& e) {
        // Some malformed JSON makes the parser throw rather than fail.
        err = std::string("the file is not valid glTF (") + e.what() + ")";
    }
    if (!ok) {
        // Messages such as the one from noFileRead end in a line break, which is trimmed so the
        // error can be used within a line.
        while (!err.empty() && (err.back() == '\n' || err.back() == ' '))
            err.pop_back();
        error = err.empty() ? "the file is not valid glTF" : err;
        return nullptr;
    }
    // A picture named by a file of its own is not read (see noFileRead) and would come up empty.
    for (std::size_t i = 0; i < parsed->gltf.images.size(); ++i) {
        const auto& image = parsed->gltf.images[i];
        if (image.bufferView < 0 && image.image.empty()) {
            error = "image " + std::to_string(i) + " is not in the file (" +
                    (image.uri.empty() ? std::string("no data") : image.uri) +
                    "): a bundle holds its pictures";
            return nullptr;
        }
    }
    // Splits tinygltf's text into one warning per line and skips blank lines: "a\n\nb\n" gives two
    // entries. A last line without a line break is taken up to the end of the text.
    for (std::size_t from = 0; from < warn.size();) {
        std::size_t to = warn.find('\n', from);
        if (to == std::string::npos) to = warn.size();
        if (to > from) parsed->warnings.push_back("glTF: " + warn.substr(from, to - from));
        from = to + 1;
    }
    return parsed;
}

const std::vector<std::string>& warnings(const ParsedModel& model) {
    return model.warnings;
}

// In file order with unnamed nodes as empty strings, so a position in the list is the glTF node
// number.
std::vector<std::string> nodeNames(const ParsedModel& model) {
    std::vector<std::string> names;
    for (auto& n : model.gltf.nodes)
        names.push_back(n.name);
    return names;
}

// Counts what the file declares without building any mesh or decoding a picture. It has no way to
// fail: a reference that leads nowhere is skipped or shows up as zero, so a model that cannot be
// imported can still be described.
ModelSummary summarize(const ParsedModel& model) {
    const auto& m = model.gltf;
    ModelSummary out;
    out.meshes = static_cast<int>(m.meshes.size());
    for (const auto& mesh : m.meshes)
        for (const auto& p : mesh.primitives) {
            ++out.primitives;
            // The accessor whose length gives the corner count: the indices if there are any, else
            // the positions. 36 indices make 12 triangles.
            const int counted = p.indices >= 0 ? p.indices : [&] {
                auto it = p.attributes.find("POSITION");
                return it == p.attributes.end() ? -1 : it->second;
            }();
            if (counted >= 0 && static_cast<std::size_t>(counted) < m.accessors.size())
                out.triangles +=
                    static_cast<int>(m.accessors[static_cast<std::size_t>(counted)].count / 3);
        }
    // The largest count found in a primitive, not a sum over them.
    for (const auto& mesh : m.meshes)
        for (const auto& p : mesh.primitives)
            out.morphTargets = std::max(out.morphTargets, static_cast<int>(p.targets.size()));
    out.lights = static_cast<int>(m.lights.size());
    out.extensionsUsed = model.extensions.used;
    out.extensionsRequired = model.extensions.required;
    out.extensionsUnsupported = model.extensions.unsupported;
    out.skins = static_cast<int>(m.skins.size());
    // Summed per skin, so a node that serves as joint in two skins counts twice.
    for (const auto& s : m.skins)
        out.joints += static_cast<int>(s.joints.size());
    for (const auto& a : m.animations) {
        float duration = 0;
        for (const auto& sampler : a.samplers)
            if (sampler.input >= 0 &&
                static_cast<std::size_t>(sampler.input) < m.accessors.size()) {
                const auto& acc = m.accessors[static_cast<std::size_t>(sampler.input)];
                // The length of a clip is the largest key time its inputs declare as their
                // maximum; the keys themselves are not read. An accessor that declares none adds
                // nothing, so the duration may stay 0.
                if (acc.maxValues.size() == 1)
                    duration = std::max(duration, float(acc.maxValues[0]));
            }
        out.animations.emplace_back(a.name, duration);
    }
    for (const auto& mat : m.materials)
        out.materials.emplace_back(mat.name, mat.alphaMode == "MASK"    ? "mask"
                                             : mat.alphaMode == "BLEND" ? "blend"
                                                                        : "opaque");
    for (const auto& image : m.images) {
        std::span<const std::uint8_t> bytes(image.image.data(), image.image.size());
        if (image.bufferView >= 0) {
            const std::uint8_t* data = nullptr;
            std::size_t length = 0;
            std::string ignored;
            // On failure `bytes` keeps its earlier value, and the error text is dropped on
            // purpose, as a summary reports no errors.
            if (viewBytes(m, image.bufferView, data, length, ignored)) bytes = {data, length};
        }
        int w = 0, h = 0;
        // An unreadable picture is listed as 0 by 0, which keeps one entry per image in file
        // order.
        if (!Texture::imageSize(bytes, w, h)) w = h = 0;
        out.textures.emplace_back(w, h);
    }
    for (const auto& n : m.nodes) {
        const std::string extras = extrasJson(n.extras);
        if (extras.empty()) continue;
        json e = json::parse(extras, nullptr, false);
        if (e.contains("collider")) ++out.colliders;
        // contains() is false for something that is not an object, so an animator of another kind
        // is skipped. Entries without a text as name are skipped as well.
        if (e.contains("animator") && e["animator"].contains("states"))
            for (auto& st : e["animator"]["states"])
                if (st.is_object() && st.contains("name") && st["name"].is_string())
                    out.animatorStates.push_back(st["name"].get<std::string>());
    }
    return out;
}

// Exact, case-sensitive comparison, the same one importTemplate uses to find its root.
bool hasNode(const ParsedModel& model, const std::string& name) {
    return std::any_of(model.gltf.nodes.begin(), model.gltf.nodes.end(),
                       [&](auto& n) { return n.name == name; });
}

// Builds the template below the node called `name`. Returns null with `error` set if the node is
// missing or a stage fails; the partly filled data is then dropped.
std::shared_ptr<TemplateData> importTemplate(const ParsedModel& model, const std::string& name,
                                             std::string& error) {
    const auto& m = model.gltf;
    int root = -1;
    // If several nodes have the name, the first in file order is taken.
    for (std::size_t i = 0; i < m.nodes.size() && root < 0; ++i)
        if (m.nodes[i].name == name) root = static_cast<int>(i);
    if (root < 0) {
        error = "no node named \"" + name + "\"";
        return nullptr;
    }
    auto out = std::make_shared<TemplateData>();
    Importer importer{m, *out, error, {}, {}, {}, {}, {}};
    // The order matters: resources() and animations() both need nodeIndex from the walk, and
    // weight channels need the finished meshes. The first stage that fails stops the rest.
    if (!importer.node(root, -1) || !importer.resources() || !importer.animations()) return nullptr;
    std::string parent; // the template's parent in the file, if any
    // Children do not know their parent in glTF, so every node's child list is searched. The
    // result is used only to word the warnings.
    for (std::size_t i = 0; i < m.nodes.size(); ++i)
        if (std::count(m.nodes[i].children.begin(), m.nodes[i].children.end(), root))
            parent = m.nodes[i].name.empty() ? "node " + std::to_string(i) : m.nodes[i].name;
    // Every text given to leftOut must contain an '@' of its own after any name from the file: the
    // last one is replaced by the template's name, and without one the replace would throw. For a
    // clip called "a@b", only the '@' after "outside" is changed.
    for (auto& w : out->warnings) {
        w.replace(w.rfind('@'), 1, "\"" + name + "\""); // after any '@' of a clip's name
        if (!parent.empty())
            w += " (\"" + name + "\" is a child of \"" + parent + "\"; name the root node \"" +
                 name + "\" to take all of the model)";
    }
    return out;
}

} // namespace engine::detail
