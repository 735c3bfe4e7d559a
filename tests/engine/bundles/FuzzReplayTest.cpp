// Deterministic mutations of real bundles through the fuzz target: flipped bytes anywhere, and
// numbers in the JSON chunk replaced by hostile ones (huge, negative, zero, off by one), which
// reach the accessor, view and index checks. The target aborts when an accepted file breaks
// what the renderer relies on (joints within the skin, indices within the vertices, ...).
#include "CompressedGlb.h"
#include "GlbFixture.h"

#include "engine/assets/Texture.h"
#include "engine/bundles/Bundle.h"
#include "tools/SampleContent.h"

#include <gtest/gtest.h>

#include <random>

namespace bundletest {
void fuzzBundle(const std::uint8_t* data, std::size_t size);
} // namespace bundletest

namespace {

void run(const std::string& bytes) {
    bundletest::fuzzBundle(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// Morph targets with default weights and a weights clip, vertex colours, a second UV set, a
// transformed occlusion texture and a spot light.
std::string extended() {
    bundletest::Glb g;
    engine::Texture picture(2, 2, engine::PixelFormat::RGBA32, false);
    picture.fill(engine::Color(0.5f, 0.5f, 0.5f));
    g.texture(picture.encodeToPNG(), "image/png");
    auto& p = g.model.meshes[0].primitives[0];
    const std::vector<float> three(9, 0.5f), two(6, 0.25f);
    p.attributes["COLOR_0"] =
        g.accessorOf(three, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, 3);
    p.attributes["TEXCOORD_0"] =
        g.accessorOf(two, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC2, 3);
    p.attributes["TEXCOORD_1"] =
        g.accessorOf(two, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC2, 3);
    p.targets.push_back(
        {{"POSITION", g.accessorOf(three, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, 3)},
         {"NORMAL", g.accessorOf(three, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, 3)}});
    g.model.meshes[0].weights = {0.5};
    auto& m = g.model.materials[0];
    m.occlusionTexture.index = 0;
    m.occlusionTexture.texCoord = 1;
    using Value = tinygltf::Value;
    m.pbrMetallicRoughness.baseColorTexture.extensions["KHR_texture_transform"] =
        Value(Value::Object{{"rotation", Value(0.5)}, {"texCoord", Value(1)}});
    tinygltf::Light spot;
    spot.type = "spot";
    spot.color = {1, 1, 1};
    g.model.lights.push_back(spot);
    g.model.nodes[std::size_t(g.child("lamp"))].extensions["KHR_lights_punctual"] =
        Value(Value::Object{{"light", Value(0)}});
    const int times = g.accessorOf(std::vector<float>{0, 1}, TINYGLTF_COMPONENT_TYPE_FLOAT,
                                   TINYGLTF_TYPE_SCALAR, 2);
    const int values = g.accessorOf(std::vector<float>{0, 1}, TINYGLTF_COMPONENT_TYPE_FLOAT,
                                    TINYGLTF_TYPE_SCALAR, 2);
    tinygltf::Animation a;
    a.name = "wobble";
    a.samplers.push_back({});
    a.samplers[0].input = times;
    a.samplers[0].output = values;
    a.channels.push_back({});
    a.channels[0].sampler = 0;
    a.channels[0].target_node = 0;
    a.channels[0].target_path = "weights";
    g.model.animations.push_back(a);
    return g.bytes();
}

} // namespace

TEST(BundleFuzzReplay, MutatedFilesAreLoadedOrRefusedNeverCrash) {
    bundletest::Glb pictured;
    pictured.texture({0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0,
                      13,   'I', 'H', 'D', 'R',  0,    0,    0,    2, 0, 0,
                      0,    2,   8,   2,   0,    0,    0,    0,    0, 0, 0},
                     "image/png");
    // Two meshes on one skin, the second naming a joint the skin may not have.
    auto sharedSkin = [](std::uint8_t secondJoint) {
        bundletest::Glb g;
        const int skin = g.skin({g.child("bone")});
        g.weights(0, 0);
        g.model.nodes[0].skin = skin;
        const int second = g.copyMesh();
        g.weights(second, secondJoint);
        g.model.nodes[std::size_t(g.child("second", second))].skin = skin;
        return g.bytes();
    };
    const std::string seeds[] = {bundletest::Glb().bytes(),
                                 pictured.bytes(),
                                 tools::sampleBundle("fish", tools::SampleModel::Fish, 3),
                                 sharedSkin(0),
                                 sharedSkin(200),
                                 bundletest::rockGlb(bundletest::RockEncoding::Draco, 3),
                                 bundletest::rockGlb(bundletest::RockEncoding::Meshopt, 3),
                                 bundletest::rockGlb(bundletest::RockEncoding::Quantized, 3),
                                 extended()};
    const char* hostile[] = {"4294967296", "-1", "0", "1", "65536", "2147483647", "1e308", "3.5"};
    // Every seed but the crafted joint and the picture without pixels loads as it is: the
    // mutations start from files that reach every path of the loader.
    int loading = 0;
    for (const auto& seed : seeds) {
        auto b = engine::Bundle::fromBytes(
            {reinterpret_cast<const std::uint8_t*>(seed.data()), seed.size()}, "seed");
        loading += b && b->loadTemplate(b->nodeNames().front()) != nullptr;
    }
    EXPECT_EQ(loading, int(std::size(seeds)) - 2);
    std::mt19937 rng(20261223);
    int cases = 0;
    for (const auto& seed : seeds) {
        run(seed);
        for (int i = 0; i < 300; ++i, ++cases) {
            std::string m = seed;
            const int flips = 1 + int(rng() % 8);
            for (int f = 0; f < flips; ++f)
                m[rng() % m.size()] = char(rng());
            run(m);
            run(m.substr(0, rng() % m.size())); // cut short
        }
        for (int i = 0; i < 400; ++i, ++cases) {
            run(bundletest::editJson(seed, [&](std::string& json) {
                // Replace the n-th number of the JSON text.
                std::vector<std::size_t> numbers;
                for (std::size_t k = 1; k < json.size(); ++k)
                    if ((std::isdigit(static_cast<unsigned char>(json[k])) != 0) &&
                        (json[k - 1] == ':' || json[k - 1] == '[' || json[k - 1] == ','))
                        numbers.push_back(k);
                if (numbers.empty()) return;
                const std::size_t at = numbers[rng() % numbers.size()];
                std::size_t end = at;
                while (end < json.size() &&
                       (std::isdigit(static_cast<unsigned char>(json[end])) || json[end] == '.' ||
                        json[end] == 'e' || json[end] == '-'))
                    ++end;
                json.replace(at, end - at, hostile[rng() % std::size(hostile)]);
            }));
        }
    }
    EXPECT_EQ(cases, int(std::size(seeds)) * 700);
}
