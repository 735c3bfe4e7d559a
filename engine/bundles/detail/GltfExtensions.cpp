/*
 * Checks which glTF extensions a GLB uses and, where meshes are compressed and can be decoded,
 * rewrites the file as a plain GLB. prepareGlb() splits the file into its chunks, sorts the
 * extension names into supported, ignored and refused, and hands the JSON and a copy of the binary
 * chunk to a Decompressor. That one decodes buffer views first and primitives second, appends the
 * results to the chunk and edits the JSON to point at them. At the end both are put together again
 * as a new GLB.
 */
#include "engine/bundles/detail/GltfExtensions.h"

#include <nlohmann/json.hpp>

#if VARNELAR_DRACO
#include <draco/compression/decode.h>
#endif
#if VARNELAR_MESHOPT
#include <meshoptimizer.h>
#endif

#include <algorithm>
#include <cstring>
#include <limits>

namespace engine::detail {

namespace {

using nlohmann::json;

constexpr std::string_view Draco = "KHR_draco_mesh_compression";
constexpr std::string_view Meshopt = "EXT_meshopt_compression";

// The two compression schemes are listed only when their decoders are built in, so this one table
// also decides whether a file that requires them is refused.
constexpr std::string_view Supported[] = {
    "KHR_mesh_quantization",
    "KHR_texture_transform",
    "KHR_materials_emissive_strength",
    "KHR_materials_unlit",
    "KHR_lights_punctual",
#if VARNELAR_DRACO
    Draco,
#endif
#if VARNELAR_MESHOPT
    Meshopt,
#endif
};

// What decoding may produce, all views together (as much as the largest file accepted).
constexpr std::size_t MaxDecodedBytes = 512u << 20;
// Applies to one decode at a time: the elements of a view, or the points or indices of a
// primitive. 16,777,216 indices make at most 5,592,405 triangles.
constexpr std::size_t MaxDecodedElements = 1u << 24;

// Both members point into the caller's bytes, which must stay alive and unchanged while these are
// used.
struct Chunks {
    std::string_view json;
    std::span<const std::uint8_t> bin;
};

// Copied rather than read through a cast pointer, because the address need not be aligned for a
// 32-bit value.
std::uint32_t word(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The JSON and binary chunks of a GLB; false when the layout is broken (the parser then says
// how).
bool split(std::span<const std::uint8_t> bytes, Chunks& out) {
    // 20 bytes are the 12-byte file header plus the length and type of the first chunk. The size
    // test below subtracts them, which cannot wrap once this line has passed.
    if (bytes.size() < 20) return false;
    const std::size_t jsonLength = word(bytes.data() + 12);
    if (word(bytes.data() + 16) != 0x4E4F534Au || jsonLength > bytes.size() - 20) return false;
    out.json = {reinterpret_cast<const char*>(bytes.data() + 20), jsonLength};
    const std::size_t at = 20 + jsonLength;
    // A missing second chunk, one of another type or one longer than the file leaves `bin` empty
    // and is still a success here.
    if (bytes.size() - at >= 8 && word(bytes.data() + at + 4) == 0x004E4942u) {
        const std::size_t binLength = word(bytes.data() + at);
        if (binLength <= bytes.size() - at - 8) out.bin = bytes.subspan(at + 8, binLength);
    }
    return true;
}

// Keeps the first of equal names and skips entries that are not strings, so one extension leads to
// one warning at most. A missing key or one that is no array gives an empty list.
std::vector<std::string> names(const json& j, const char* key) {
    std::vector<std::string> out;
    if (!j.contains(key) || !j[key].is_array()) return out;
    for (const auto& e : j[key])
        if (e.is_string() && std::find(out.begin(), out.end(), e.get<std::string>()) == out.end())
            out.push_back(e.get<std::string>());
    return out;
}

// The two compression messages are reached only in builds without the decoder concerned; other
// names get the general one.
std::string refusal(const std::string& name) {
    if (name == Draco)
        return "this bundle uses Draco mesh compression (" + name +
               "), which this build of the loader cannot decode: export it without Draco "
               "compression";
    if (name == Meshopt)
        return "this bundle uses meshopt compression (" + name +
               "), which this build of the loader cannot decode: export it without meshopt "
               "compression";
    return "the bundle requires the glTF extension " + name +
           ", which the loader does not support: export it without " + name;
}

// Rewrites compressed buffer views and primitives as plain ones appended to the binary chunk.
struct Decompressor {
    json& j;
    // Begins as a copy of the file's binary chunk and only grows, so offsets into it stay right,
    // while spans and pointers into it may not survive an append.
    std::vector<std::uint8_t> bin;
    std::string& error;

    // Returns false so that a caller can set the error and leave in one statement.
    bool fail(std::string why) {
        error = std::move(why);
        return false;
    }

    // An absent optional key leaves `out` alone, so the caller's initial value serves as the
    // default. A key that is present must be a non-negative integer, optional or not.
    static bool uintAt(const json& o, const char* key, std::size_t& out, bool required = true) {
        if (!o.contains(key)) return !required;
        if (!o[key].is_number_unsigned()) return false;
        out = o[key].get<std::size_t>();
        return true;
    }

    // Appends bytes as a new buffer view of buffer 0 and returns its index.
    int append(const std::uint8_t* data, std::size_t length, std::size_t stride = 0) {
        // Pads to four bytes so that components of up to 32 bits start aligned: a chunk of 10
        // bytes grows to 12 and the view starts there. The offset is therefore read after the
        // padding.
        while (bin.size() % 4)
            bin.push_back(0);
        json view = {{"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", length}};
        if (stride) view["byteStride"] = stride;
        // `data` must not point into the chunk, since the insert may move it.
        bin.insert(bin.end(), data, data + length);
        // May move the views already in the array, so no reference to one of them may be kept
        // across a call.
        j["bufferViews"].push_back(view);
        return static_cast<int>(j["bufferViews"].size() - 1);
    }

    // The bytes of the binary chunk a view or extension object points at.
    bool source(const json& o, const std::string& which, std::span<const std::uint8_t>& out) {
        std::size_t buffer = 0, offset = 0, length = 0;
        if (!uintAt(o, "buffer", buffer) || !uintAt(o, "byteOffset", offset, false) ||
            !uintAt(o, "byteLength", length))
            return fail(which + ": its buffer, offset or length is not a number");
        if (buffer != 0)
            return fail(which + ": compressed data must lie in the bundle's binary chunk");
        // Compares the length with the room left instead of adding it to the offset, as the sum
        // could wrap. In a chunk of 100 bytes, offset 40 leaves 60, so a length of 61 fails.
        if (offset > bin.size() || length > bin.size() - offset)
            return fail(which + " reaches past the binary chunk");
        out = std::span<const std::uint8_t>(bin).subspan(offset, length);
        return true;
    }

    // Decodes one view into a scratch buffer, appends that to the chunk and changes the view in
    // place. The view keeps its index, so accessors that name it need no edit.
    bool meshopt(std::size_t index) {
        json& view = j["bufferViews"][index];
        const std::string which = "meshopt-compressed buffer view " + std::to_string(index);
        const json e = view["extensions"][std::string(Meshopt)];
        std::size_t stride = 0, count = 0;
        if (!e.is_object() || !uintAt(e, "byteStride", stride) || !uintAt(e, "count", count))
            return fail(which + ": its stride or count is not a number");
        const std::string mode = e.value("mode", "");
        const std::string filter = e.value("filter", "NONE");
        // The count and stride limits come first, which keeps their product within 64 bits.
        // 1,000,000 elements of 16 bytes pass; 4,000,000 of 256 bytes make 1,024,000,000 and fail
        // the byte limit.
        if (count == 0 || count > MaxDecodedElements || stride == 0 || stride > 256 ||
            count * stride > MaxDecodedBytes)
            return fail(which + " decodes to " + std::to_string(count) + " elements of " +
                        std::to_string(stride) + " bytes, more than allowed");
        // The view itself states the decoded length, the extension object the compressed one: 100
        // elements of 12 bytes need a view of 1,200.
        std::size_t declared = 0;
        if (!uintAt(view, "byteLength", declared) || declared != count * stride)
            return fail(which + ": its length is not its count times its stride");
        std::span<const std::uint8_t> compressed;
        if (!source(e, which, compressed)) return false;
        std::vector<std::uint8_t> out(count * stride);
        // The source is copied: appending to the chunk may move it.
        const std::vector<std::uint8_t> in(compressed.begin(), compressed.end());
#if VARNELAR_MESHOPT
        int failed = 0;
        if (mode == "ATTRIBUTES") {
            // The library's vertex decoder works only on strides that are multiples of four.
            if (stride % 4) return fail(which + ": attribute stride not a multiple of 4");
            failed = meshopt_decodeVertexBuffer(out.data(), count, stride, in.data(), in.size());
            // Filters are undone in place on the decoded bytes. The octahedral one takes four
            // components of 8 or 16 bits, hence 4 or 8 bytes; the quaternion one takes four of 16
            // bits, hence 8.
            if (!failed && filter == "OCTAHEDRAL") {
                if (stride != 4 && stride != 8) return fail(which + ": octahedral stride");
                meshopt_decodeFilterOct(out.data(), count, stride);
            } else if (!failed && filter == "QUATERNION") {
                if (stride != 8) return fail(which + ": quaternion stride");
                meshopt_decodeFilterQuat(out.data(), count, stride);
            } else if (!failed && filter == "EXPONENTIAL") {
                meshopt_decodeFilterExp(out.data(), count, stride);
            } else if (filter != "NONE") {
                return fail(which + ": unknown filter " + filter);
            }
        } else if (mode == "TRIANGLES" || mode == "INDICES") {
            // The decoders write 16-bit or 32-bit indices. TRIANGLES data is coded by whole
            // triangles, so its count must divide by three; INDICES data is a plain sequence of
            // any length.
            if (stride != 2 && stride != 4) return fail(which + ": index stride must be 2 or 4");
            if (mode == "TRIANGLES" && count % 3) return fail(which + ": incomplete triangles");
            failed =
                mode == "TRIANGLES"
                    ? meshopt_decodeIndexBuffer(out.data(), count, stride, in.data(), in.size())
                    : meshopt_decodeIndexSequence(out.data(), count, stride, in.data(), in.size());
        } else {
            return fail(which + ": unknown mode \"" + mode + "\"");
        }
        if (failed) return fail(which + " cannot be decoded (its data is damaged)");
#else
        (void)mode, (void)filter;
        return fail(refusal(std::string(Meshopt)));
#endif
        while (bin.size() % 4)
            bin.push_back(0);
        // The limit covers the whole chunk, the file's original bytes included, and not just this
        // view.
        if (bin.size() + out.size() > MaxDecodedBytes)
            return fail("the decoded meshes are larger than " +
                        std::to_string(MaxDecodedBytes >> 20) + " MB");
        const std::size_t at = bin.size();
        bin.insert(bin.end(), out.begin(), out.end());
        view["buffer"] = 0;
        view["byteOffset"] = at;
        view["byteLength"] = out.size();
        // With its extension gone the view reads as an ordinary one. An `extensions` object left
        // empty goes too.
        view["extensions"].erase(std::string(Meshopt));
        if (view["extensions"].empty()) view.erase("extensions");
        return true;
    }

    // Zero stands for every other type, matrices included, and makes the Draco path reject the
    // accessor.
    int components(const std::string& type) {
        return type == "SCALAR" ? 1
               : type == "VEC2" ? 2
               : type == "VEC3" ? 3
               : type == "VEC4" ? 4
                                : 0;
    }

#if VARNELAR_DRACO
    // Writes the values tightly packed in the accessor's component type: 100 points with three
    // floats each take 1,200 bytes.
    template <class T>
    bool convert(const draco::PointAttribute& a, std::size_t points, int n,
                 std::vector<std::uint8_t>& out) {
        out.resize(points * n * sizeof(T));
        std::vector<T> value(static_cast<std::size_t>(n));
        for (std::size_t i = 0; i < points; ++i) {
            // Draco lets several points share one stored value, so the point's index is mapped to
            // its value's index first. Shared values are thereby written out once per point, as a
            // plain accessor needs them.
            if (!a.ConvertValue<T>(a.mapped_index(draco::PointIndex(static_cast<std::uint32_t>(i))),
                                   static_cast<std::int8_t>(n), value.data()))
                return false;
            std::memcpy(out.data() + i * n * sizeof(T), value.data(), n * sizeof(T));
        }
        return true;
    }
#endif

    // Decodes one primitive and points its existing accessors at new plain views, so the primitive
    // keeps its accessor numbers. A failure midway leaves the JSON partly rewritten, which does no
    // harm because prepareGlb() then returns without writing any output.
    bool draco(json& primitive, const std::string& which) {
        const json e = primitive["extensions"][std::string(Draco)];
        if (!e.is_object() || !e.contains("bufferView") || !e["bufferView"].is_number_unsigned() ||
            !e.contains("attributes") || !e["attributes"].is_object())
            return fail(which + ": its Draco extension names no buffer view and attributes");
        const std::size_t viewIndex = e["bufferView"].get<std::size_t>();
        if (!j.contains("bufferViews") || viewIndex >= j["bufferViews"].size())
            return fail(which + ": its Draco data's buffer view does not exist");
        std::span<const std::uint8_t> compressed;
        if (!source(j["bufferViews"][viewIndex], which, compressed)) return false;
#if VARNELAR_DRACO
        draco::DecoderBuffer buffer;
        // The Draco buffer refers to these bytes without owning them, so the copy has to live
        // until decoding is over.
        const std::vector<std::uint8_t> in(compressed.begin(), compressed.end());
        buffer.Init(reinterpret_cast<const char*>(in.data()), in.size());
        draco::Decoder decoder;
        auto decoded = decoder.DecodeMeshFromBuffer(&buffer);
        if (!decoded.ok())
            return fail(which + ": its Draco data cannot be decoded (" +
                        decoded.status().error_msg_string() + ")");
        const std::unique_ptr<draco::Mesh> mesh = std::move(decoded).value();
        const std::size_t points = mesh->num_points(), faces = mesh->num_faces();
        if (points > MaxDecodedElements || faces * 3 > MaxDecodedElements)
            return fail(which + ": its Draco data holds more than allowed");
        // The pointer handed out stays valid across append(), which grows the list of buffer views
        // and leaves the accessors where they are.
        auto accessorAt = [&](const json& index, json*& out) {
            if (!index.is_number_unsigned() || !j.contains("accessors") ||
                index.get<std::size_t>() >= j["accessors"].size())
                return fail(which + " names an accessor that does not exist");
            out = &j["accessors"][index.get<std::size_t>()];
            return true;
        };
        if (primitive.contains("indices")) {
            json* a = nullptr;
            if (!accessorAt(primitive["indices"], a)) return false;
            const int type = a->value("componentType", 0);
            // The size is the width in bytes of the accessor's unsigned index type; zero marks any
            // other type and is refused. The accessor must also count three indices per face, so
            // 200 faces need 600.
            const std::size_t size = type == 5121 ? 1 : type == 5123 ? 2 : type == 5125 ? 4 : 0;
            if (!size || a->value("count", std::size_t(0)) != faces * 3)
                return fail(which + ": its indices do not match its Draco data");
            std::vector<std::uint8_t> out(faces * 3 * size);
            for (std::size_t f = 0; f < faces; ++f)
                for (int c = 0; c < 3; ++c) {
                    const std::uint32_t v =
                        mesh->face(draco::FaceIndex(static_cast<std::uint32_t>(f)))[c].value();
                    // With two bytes the limit is 65,536: index 65,535 fits and 70,000 is refused.
                    // Four-byte indices skip the test, as every value fits and shifting a 32-bit
                    // number by 32 is undefined.
                    if (size < 4 && v >= (1u << (8 * size)))
                        return fail(which + ": a Draco index does not fit its accessor");
                    // Copies the first `size` bytes of the number, which are its low ones on a
                    // little-endian machine.
                    std::memcpy(out.data() + (f * 3 + c) * size, &v, size);
                }
            (*a)["bufferView"] = append(out.data(), out.size());
            (*a)["byteOffset"] = 0;
        }
        // Only attributes listed in the extension are replaced; others of the primitive keep the
        // views they have.
        for (auto& [name, id] : e["attributes"].items()) {
            if (!primitive.contains("attributes") || !primitive["attributes"].contains(name))
                return fail(which + ": Draco attribute " + name + " is not one of its attributes");
            json* a = nullptr;
            if (!accessorAt(primitive["attributes"][name], a)) return false;
            if (!id.is_number_integer())
                return fail(which + ": Draco attribute " + name + " has no id");
            // The extension names attributes by Draco's unique id, which is not their position in
            // the mesh.
            const draco::PointAttribute* attribute =
                mesh->GetAttributeByUniqueId(static_cast<std::uint32_t>(id.get<long long>()));
            const int n = components(a->value("type", ""));
            // Component count and element count must both agree with the accessor, because the
            // accessor keeps its own type and count and only its place in the chunk is rewritten.
            if (!attribute || n == 0 || attribute->num_components() != n ||
                a->value("count", std::size_t(0)) != points)
                return fail(which + ": Draco attribute " + name + " does not match its accessor");
            std::vector<std::uint8_t> out;
            bool ok = false;
            // The component type stays as the accessor declares it, so the values are converted to
            // it. An unknown type leaves `ok` false and fails below.
            switch (a->value("componentType", 0)) {
            case 5120:
                ok = convert<std::int8_t>(*attribute, points, n, out);
                break;
            case 5121:
                ok = convert<std::uint8_t>(*attribute, points, n, out);
                break;
            case 5122:
                ok = convert<std::int16_t>(*attribute, points, n, out);
                break;
            case 5123:
                ok = convert<std::uint16_t>(*attribute, points, n, out);
                break;
            case 5125:
                ok = convert<std::uint32_t>(*attribute, points, n, out);
                break;
            case 5126:
                ok = convert<float>(*attribute, points, n, out);
                break;
            default:
                break;
            }
            if (!ok) return fail(which + ": Draco attribute " + name + " cannot be converted");
            if (bin.size() + out.size() > MaxDecodedBytes)
                return fail("the decoded meshes are larger than " +
                            std::to_string(MaxDecodedBytes >> 20) + " MB");
            (*a)["bufferView"] = append(out.data(), out.size());
            (*a)["byteOffset"] = 0;
        }
        primitive["extensions"].erase(std::string(Draco));
        if (primitive["extensions"].empty()) primitive.erase("extensions");
        return true;
#else
        (void)compressed;
        return fail(refusal(std::string(Draco)));
#endif
    }

    // Decodes every compressed view and primitive; false with `error` set when one fails.
    bool run(bool& changed) {
        // Tells the caller whether a rewrite is needed at all; it turns true with the first view
        // or primitive decoded.
        changed = false;
        if (j.contains("bufferViews") && j["bufferViews"].is_array()) {
            const std::size_t views = j["bufferViews"].size();
            for (std::size_t i = 0; i < views; ++i) {
                const json& v = j["bufferViews"][i];
                if (!v.is_object() || !v.contains("extensions") || !v["extensions"].is_object() ||
                    !v["extensions"].contains(std::string(Meshopt)))
                    continue;
                if (!meshopt(i)) return false;
                changed = true;
            }
        }
        if (j.contains("meshes") && j["meshes"].is_array())
            for (std::size_t m = 0; m < j["meshes"].size(); ++m) {
                json& mesh = j["meshes"][m];
                if (!mesh.is_object() || !mesh.contains("primitives") ||
                    !mesh["primitives"].is_array())
                    continue;
                for (std::size_t p = 0; p < mesh["primitives"].size(); ++p) {
                    // This reference stays good during the decode, which adds to the buffer views
                    // and edits accessors but never resizes the list of meshes or primitives.
                    json& primitive = mesh["primitives"][p];
                    if (!primitive.is_object() || !primitive.contains("extensions") ||
                        !primitive["extensions"].is_object() ||
                        !primitive["extensions"].contains(std::string(Draco)))
                        continue;
                    if (!draco(primitive,
                               "mesh " + std::to_string(m) + " primitive " + std::to_string(p)))
                        return false;
                    changed = true;
                }
            }
        if (!changed) return true;
        // Buffers that only stood in for compressed data hold nothing: drop them, and make
        // sure nothing still reads from them.
        if (j.contains("buffers") && j["buffers"].is_array()) {
            std::vector<int> renumber;
            json kept = json::array();
            for (auto& b : j["buffers"]) {
                const bool fallback =
                    b.is_object() && b.contains("extensions") && b["extensions"].is_object() &&
                    b["extensions"].contains(std::string(Meshopt)) &&
                    b["extensions"][std::string(Meshopt)].value("fallback", false);
                renumber.push_back(fallback ? -1 : static_cast<int>(kept.size()));
                if (!fallback) kept.push_back(b);
            }
            // Everything decoded was written as part of buffer 0, so that buffer must exist and
            // keep its number.
            if (kept.empty() || renumber[0] != 0)
                return fail("the bundle's first buffer must be its binary chunk");
            for (auto& v : j["bufferViews"]) {
                // Views written by the steps above hold buffer 0 as a signed number, which the
                // JSON library does not report as unsigned, so they are passed over. They need no
                // change, since buffer 0 keeps its place.
                if (!v.is_object() || !v.contains("buffer") || !v["buffer"].is_number_unsigned())
                    continue;
                const std::size_t b = v["buffer"].get<std::size_t>();
                if (b < renumber.size() && renumber[b] < 0)
                    return fail("a buffer view reads from meshopt's empty stand-in buffer");
                if (b < renumber.size()) v["buffer"] = renumber[b];
            }
            // The buffer now covers the appended data as well, and without a `uri` it means the
            // binary chunk of the GLB.
            kept[0]["byteLength"] = bin.size();
            kept[0].erase("uri");
            j["buffers"] = kept;
        }
        return true;
    }
};

} // namespace

bool extensionSupported(std::string_view name) {
    return std::find(std::begin(Supported), std::end(Supported), name) != std::end(Supported);
}

// Returns false only with `error` set. True with `decoded` empty means that nothing was rewritten,
// which includes files whose layout or JSON is broken.
bool prepareGlb(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& decoded,
                ExtensionUse& use, std::vector<std::string>& warnings, std::string& error) {
    decoded.clear();
    Chunks chunks;
    if (!split(bytes, chunks)) return true;
    // Exceptions are switched off, so bad JSON gives a discarded value, which is not an object.
    json j = json::parse(chunks.json, nullptr, false);
    if (!j.is_object()) return true; // not JSON: the parser says so
    use.used = names(j, "extensionsUsed");
    use.required = names(j, "extensionsRequired");
    // A required extension is used too, even where a writer forgot to list it so.
    for (const auto& r : use.required)
        if (std::find(use.used.begin(), use.used.end(), r) == use.used.end()) use.used.push_back(r);
    // Refusals are collected over the whole list before returning, so that one error names every
    // required extension that stands in the way.
    std::string refused;
    for (const auto& name : use.used) {
        if (extensionSupported(name)) continue;
        use.unsupported.push_back(name);
        const bool required =
            std::find(use.required.begin(), use.required.end(), name) != use.required.end();
        if (required)
            refused += (refused.empty() ? "" : "; ") + refusal(name);
        else
            warnings.push_back("the glTF extension " + name +
                               " is not supported and is ignored: what it adds is not shown");
    }
    if (!refused.empty()) {
        error = refused;
        return false;
    }
    const auto uses = [&](std::string_view name) {
        return std::find(use.used.begin(), use.used.end(), name) != use.used.end();
    };
    // Compression is looked for only when the file lists one of the two names as used or required.
    if (!uses(Draco) && !uses(Meshopt)) return true;
    // With neither decoder built in, a file that gets here does not require compression, as it
    // would have been refused above.
    if (!extensionSupported(Draco) && !extensionSupported(Meshopt)) return true; // fallbacks
    // Works on `j` and `error` by reference and on its own copy of the chunk, so the caller's
    // bytes stay untouched.
    Decompressor d{j, std::vector<std::uint8_t>(chunks.bin.begin(), chunks.bin.end()), error};
    bool changed = false;
    if (!d.run(changed)) return false;
    if (!changed) return true;
    // Both chunks must be a multiple of four bytes long. The text is filled up with spaces, which
    // JSON ignores, and the binary data with zeros: 10 bytes become 12.
    std::string text = j.dump();
    while (text.size() % 4)
        text.push_back(' ');
    while (d.bin.size() % 4)
        d.bin.push_back(0);
    auto put = [&](std::uint32_t v) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
        decoded.insert(decoded.end(), p, p + 4);
    };
    // The file header, then a chunk header and the content for each chunk: 100 bytes of text and
    // 200 of data make 12 + 8 + 100 + 8 + 200 = 328.
    const std::size_t total = 12 + 8 + text.size() + 8 + d.bin.size();
    // GLB stores its lengths in 32 bits, so a larger total could not be written. The test comes
    // before the casts below, which would cut it short.
    if (total > std::numeric_limits<std::uint32_t>::max()) {
        error = "the decoded bundle is too large";
        return false;
    }
    decoded.reserve(total);
    // The order is fixed by the format: magic, version and total length, then for each chunk its
    // length, its type and its bytes, with the JSON chunk first.
    put(0x46546C67u), put(2), put(static_cast<std::uint32_t>(total));
    put(static_cast<std::uint32_t>(text.size())), put(0x4E4F534Au);
    decoded.insert(decoded.end(), text.begin(), text.end());
    put(static_cast<std::uint32_t>(d.bin.size())), put(0x004E4942u);
    decoded.insert(decoded.end(), d.bin.begin(), d.bin.end());
    return true;
}

} // namespace engine::detail
