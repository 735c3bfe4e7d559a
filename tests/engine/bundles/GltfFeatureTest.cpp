// glTF as makers' tools write it, drawn off-screen and read back: vertex colours, texture
// transforms and the second UV set, occlusion, emissive strength, unlit materials, morph
// targets (default weights, animated weights, with a skin) and a bundle's own lights.
#include "CompressedGlb.h"
#include "GlbFixture.h"

#include "engine/animation/Animator.h"
#include "engine/bundles/Bundle.h"
#include "engine/render/Camera.h"
#include "engine/render/Light.h"
#include "engine/render/MeshView.h"

#include "../render/Offscreen.h"

#include <gtest/gtest.h>

using namespace engine;
using bundletest::Glb;
using testing_support::Offscreen;

namespace {

using Value = tinygltf::Value;

// Builds a JSON object value from name and value pairs. An empty list still gives an object, which
// is how unlit() writes an extension that carries no settings.
Value object(std::map<std::string, Value> members) {
    return Value(Value::Object(members.begin(), members.end()));
}
// Wraps plain doubles as a JSON array, the form that offset and scale take in a texture transform.
Value numbers(std::vector<double> values) {
    Value::Array a;
    for (double v : values)
        a.emplace_back(v);
    return Value(a);
}

// The fixture's triangle, three times its size, with one material of its own.
struct Content : Glb {
    // The material is appended here and bound as index 0, so material() and primitive() can go on
    // using fixed indices as long as nothing is inserted ahead of them.
    Content() {
        model.nodes[0].scale = {3, 3, 3};
        model.materials.emplace_back().name = "surface";
        model.meshes[0].primitives[0].material = 0;
    }
    tinygltf::Material& material() { return model.materials[0]; }
    tinygltf::Primitive& primitive() { return model.meshes[0].primitives[0]; }
    // Drawn unlit, a pixel shows its own colour whatever the lights do, so a test can work out
    // expected values from the file's numbers alone. Call it once per Content, as it appends to
    // extensionsUsed each time.
    void unlit(std::vector<double> colour) {
        material().pbrMetallicRoughness.baseColorFactor = std::move(colour);
        material().extensions["KHR_materials_unlit"] = object({});
        model.extensionsUsed.push_back("KHR_materials_unlit");
    }
    // The accessor count is fixed at the triangle's three vertices, so `values` must hold three
    // elements of `type`: 6 floats for VEC2, 9 for VEC3.
    void attribute(const std::string& name, const std::vector<float>& values, int type) {
        primitive().attributes[name] = accessorOf(values, TINYGLTF_COMPONENT_TYPE_FLOAT, type, 3);
    }
    // A PNG of `pixels` (rows top to bottom, as glTF reads images), drawn with point sampling.
    int image(int width, int height, const std::vector<Color>& pixels) {
        // The texture is filled bottom row first, so picture row y goes to row height - 1 - y. In
        // a 2x2 picture pixels[0], the top left, is set at (0, 1).
        Texture t(width, height, PixelFormat::RGBA32, false);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                t.setPixel(x, height - 1 - y, pixels[std::size_t(y * width + x)]);
        const auto png = t.encodeToPNG();
        tinygltf::Image image;
        image.bufferView = data(png.data(), png.size());
        image.mimeType = "image/png";
        model.images.push_back(image);
        // One sampler serves all the pictures of a model. Point sampling keeps the colours of a
        // 2x2 picture from blending, so a UV inside a quarter reads exactly that quarter's colour.
        if (model.samplers.empty()) {
            tinygltf::Sampler s;
            s.magFilter = TINYGLTF_TEXTURE_FILTER_NEAREST;
            s.minFilter = TINYGLTF_TEXTURE_FILTER_NEAREST;
            model.samplers.push_back(s);
        }
        tinygltf::Texture texture;
        texture.source = int(model.images.size() - 1);
        texture.sampler = 0;
        model.textures.push_back(texture);
        // The index returned is the texture's, which is what a material's texture info refers to,
        // not the image's.
        return int(model.textures.size() - 1);
    }
};

// One scene per test: a fixed camera over a black background, a sun at zero intensity, and the
// last bundle loaded. Tests load content, draw a frame and compare pixels. `off` is declared
// first, so it is built before the scene objects and destroyed after `bundle`.
class GltfFeature : public ::testing::Test {
protected:
    GltfFeature() : off(320, 240) {
        auto& o = SceneObject::create("Camera");
        // The triangle spans x -3 to 0 and y 0 to 3 in the world once scaled and mirrored, so from
        // here it lies near the middle of the picture.
        o.transform().setPosition({-1, 1.5f, 9});
        o.transform().setRotation(math::lookRotation({0, 0, -1}));
        camera = &o.add<Camera>();
        camera->setBackgroundColor(Color::black());
        camera->setNearPlane(0.01f);
        // A scene light that adds nothing: what is seen is ambient, emission or the bundle's.
        sun = &SceneObject::create("Sun").add<Light>();
        sun->setIntensity(0);
    }

    // Goes the whole way from tinygltf model to GLB bytes to bundle to template, and returns a
    // copy placed in the scene. Null means that either the bundle or the template was refused,
    // with the reason in `error`. The bundle is kept in the fixture so that tests can read its
    // info() while the copy is drawn; the next load replaces it, so destroy the old copy first.
    SceneObject* load(const Glb& g, std::string* error = nullptr) {
        const std::string bytes = g.bytes();
        std::string why;
        bundle = Bundle::fromBytes(
            {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, "box", &why);
        if (!bundle) {
            if (error) *error = why;
            return nullptr;
        }
        SceneObject* t = bundle->loadTemplate("box", &why);
        if (error) *error = why;
        return t ? &copyObject(*t) : nullptr;
    }
    // The pixel over a point of the glTF triangle (before its scale of 3).
    Rgba8 at(vec3 gltf) {
        // Loading mirrors X, so the sign is flipped here as well. The triangle's centroid (1/3,
        // 1/3, 0) becomes (-1, 1, 0), directly below the camera's axis at x = -1.
        const vec3 world(-3 * gltf.x, 3 * gltf.y, 3 * gltf.z);
        const vec3 p = camera->worldToScreenPoint(world);
        return off.pixel(int(p.x), int(p.y));
    }
    Rgba8 centre() { return at({1.0f / 3, 1.0f / 3, 0}); }
    int covered() {
        // The background is black, so a channel sum above 60 means that content was drawn there.
        // The count of such pixels stands for the area on screen.
        return off.count(off.whole(), [](Rgba8 c) { return c.r + c.g + c.b > 60; });
    }

    Offscreen off;
    Camera* camera = nullptr;
    Light* sun = nullptr;
    std::shared_ptr<Bundle> bundle;
};

// Compares channel by channel, with the tolerance itself still accepted; alpha is ignored.
bool near(Rgba8 c, int r, int g, int b, int tolerance = 6) {
    return std::abs(c.r - r) <= tolerance && std::abs(c.g - g) <= tolerance &&
           std::abs(c.b - b) <= tolerance;
}

std::string str(Rgba8 c) {
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

} // namespace

// The same three vertex colours are stored in four ways and must give the same picture. Each
// expected pixel is the barycentric mix of the corner colours times the base colour.
TEST_F(GltfFeature, VertexColoursMultiplyTheBaseColourInEveryStoredForm) {
    struct Case {
        const char* what;
        int component, type;
        bool normalized;
    } cases[] = {
        {"float RGB", TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, false},
        {"float RGBA", TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC4, false},
        {"normalised bytes RGBA", TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_TYPE_VEC4, true},
        {"normalised shorts RGB", TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_VEC3, true},
    };
    // Per vertex: red, green, blue; the base colour takes a quarter of the blue away.
    const float rgb[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        Content g;
        g.unlit({1, 1, 0.75, 1});
        const int n = c.type == TINYGLTF_TYPE_VEC3 ? 3 : 4;
        std::vector<double> values;
        for (auto& v : rgb) {
            values.insert(values.end(), v, v + 3);
            // Alpha is 1 at all three corners, so the RGBA forms have the same expected pixels as
            // the RGB ones.
            if (n == 4) values.push_back(1);
        }
        int accessor = -1;
        if (c.component == TINYGLTF_COMPONENT_TYPE_FLOAT) {
            accessor = g.accessorOf(std::vector<float>(values.begin(), values.end()), c.component,
                                    c.type, 3);
        } else if (c.component == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE) {
            std::vector<std::uint8_t> b;
            // The inputs are exactly 0 or 1, so the conversion gives 0 or 255 and loses nothing to
            // truncation.
            for (double v : values)
                b.push_back(std::uint8_t(v * 255));
            accessor = g.accessorOf(b, c.component, c.type, 3);
        } else {
            std::vector<std::uint16_t> s;
            for (double v : values)
                s.push_back(std::uint16_t(v * 65535));
            // Nine shorts take 18 bytes and twelve take 24. The three added zeros are never read,
            // because the accessor still counts three RGB elements.
            s.resize(12); // 4-byte aligned view
            accessor = g.accessorOf(s, c.component, c.type, 3);
        }
        // accessorOf() leaves the flag unset. With it, a stored 255 or 65535 reads as 1.0.
        g.model.accessors[std::size_t(accessor)].normalized = c.normalized;
        g.primitive().attributes["COLOR_0"] = accessor;
        std::string error;
        SceneObject* box = load(g, &error);
        ASSERT_TRUE(box) << error;
        off.frame();
        // At (0.9, 0.05) the corner weights are 0.05, 0.9 and 0.05: red is 0.05 * 255 = 13, green
        // 0.9 * 255 = 230, and blue 0.05 * 0.75 * 255 = 10.
        EXPECT_TRUE(near(at({0.9f, 0.05f, 0}), 13, 230, 10, 20)) << str(at({0.9f, 0.05f, 0}));
        EXPECT_TRUE(near(at({0.05f, 0.9f, 0}), 13, 13, 172, 20)) << str(at({0.05f, 0.9f, 0}));
        // At the centroid each corner counts a third: 255 / 3 = 85 for red and green, and 85 *
        // 0.75 = 64 for blue.
        EXPECT_TRUE(near(centre(), 85, 85, 64, 8)) << str(centre());
        // All cases draw into the same scene and are measured at the same pixels, so a case's box
        // has to go before the next one loads.
        destroy(*box);
        off.frame();
    }
}

// The triangle is kept to one flat colour per case, so a single pixel at its centre tells which
// texel, UV set or factor was used.
TEST_F(GltfFeature, MaterialExtensionsAndTheSecondUvSetChangeWhatIsDrawn) {
    // A 2x2 picture: red, green on top; blue, white below. Every vertex samples one spot.
    const std::vector<Color> quarters = {Color(1, 0, 0), Color(0, 1, 0), Color(0, 0, 1),
                                         Color(1, 1, 1)};
    auto pictured = [&](std::function<void(Content&, tinygltf::TextureInfo&)> edit) {
        Content g;
        g.unlit({1, 1, 1, 1});
        g.material().pbrMetallicRoughness.baseColorTexture.index = g.image(2, 2, quarters);
        // All three corners point at (0.25, 0.25), the middle of the top left quarter, so without
        // an edit the triangle is plain red. A transform that works moves the sample to the middle
        // of another quarter.
        g.attribute("TEXCOORD_0", {0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f}, TINYGLTF_TYPE_VEC2);
        edit(g, g.material().pbrMetallicRoughness.baseColorTexture);
        return g;
    };
    auto transform = [](tinygltf::TextureInfo& info, std::map<std::string, Value> t) {
        info.extensions["KHR_texture_transform"] = object(std::move(t));
    };
    // Despite its name this adds no light: the material is merely not unlit, so what shows is
    // ambient light and emission. metallicFactor is set to 0 because its default of 1 makes a
    // metal, which has no diffuse colour.
    auto lit = [](std::function<void(Content&)> edit) {
        Content g;
        g.material().pbrMetallicRoughness.baseColorFactor = {1, 1, 1, 1};
        g.material().pbrMetallicRoughness.metallicFactor = 0;
        edit(g);
        return g;
    };
    struct Case {
        const char* what;
        Content content;
        int r, g, b;
    } cases[] = {
        {"no transform: the top left", pictured([](Content&, tinygltf::TextureInfo&) {}), 255, 0,
         0},
        {"offset across", pictured([&](Content&, tinygltf::TextureInfo& i) {
             // (0.25, 0.25) moves to (0.75, 0.25), the green quarter.
             transform(i, {{"offset", numbers({0.5, 0})}});
         }),
         0, 255, 0},
        {"offset down (glTF's V runs down the picture)",
         pictured([&](Content&, tinygltf::TextureInfo& i) {
             // (0.25, 0.25) moves to (0.25, 0.75), the blue quarter. Reading V upwards would not
             // land there.
             transform(i, {{"offset", numbers({0, 0.5})}});
         }),
         0, 0, 255},
        {"a quarter turn counter-clockwise", pictured([&](Content&, tinygltf::TextureInfo& i) {
             // The turn takes (0.25, 0.25) to (-0.25, 0.25), and the sampler's default repeat
             // wraps that to (0.75, 0.25), which is green. A turn the other way would give (0.25,
             // -0.25), which wraps to blue.
             transform(i, {{"rotation", Value(1.5707963)}});
         }),
         0, 255, 0},
        {"scaled three times across", pictured([&](Content&, tinygltf::TextureInfo& i) {
             // U becomes 0.25 * 3 = 0.75 while V stays, so the sample is green.
             transform(i, {{"scale", numbers({3, 1})}});
         }),
         0, 255, 0},
        {"the second set, named by the transform",
         pictured([&](Content& g, tinygltf::TextureInfo& i) {
             // Set 1 points at the white quarter and set 0 still at the red one. The texture info
             // itself names set 0, so white appears only if the transform's texCoord overrides it.
             g.attribute("TEXCOORD_1", {0.75f, 0.75f, 0.75f, 0.75f, 0.75f, 0.75f},
                         TINYGLTF_TYPE_VEC2);
             transform(i, {{"texCoord", Value(1)}});
         }),
         255, 255, 255},
        {"unlit ignores the light", pictured([](Content& g, tinygltf::TextureInfo&) {
             // Half of the red texel is 0.5 * 255 = 128. Under the ambient light, which leaves
             // white at 77, it would be near 38 instead.
             g.material().pbrMetallicRoughness.baseColorFactor = {0.5, 0.5, 0.5, 1};
         }),
         128, 0, 0},
        {"lit: the ambient light only", lit([](Content&) {}), 77, 77, 77},
        {"emissive strength 5 over a factor of 0.1", lit([](Content& g) {
             // A black base colour takes the ambient share away and leaves the emission: 0.1 * 5 *
             // 255 = 128. If the strength were ignored it would be about 26.
             g.material().pbrMetallicRoughness.baseColorFactor = {0, 0, 0, 1};
             g.material().emissiveFactor = {0.1, 0, 0};
             g.material().extensions["KHR_materials_emissive_strength"] =
                 object({{"emissiveStrength", Value(5.0)}});
             g.model.extensionsUsed.push_back("KHR_materials_emissive_strength");
         }),
         128, 0, 0},
        {"occlusion on the second set darkens the ambient light", lit([&](Content& g) {
             // Black on the left (where set 1 points), white on the right (set 0).
             g.material().occlusionTexture.index = g.image(2, 1, {Color(0, 0, 0), Color(1, 1, 1)});
             g.material().occlusionTexture.texCoord = 1;
             // The black texel gives an occlusion of 1 + 0.75 * (0 - 1) = 0.25, and 77 * 0.25 =
             // 19. Set 0 would hit the white texel and leave the full 77.
             g.material().occlusionTexture.strength = 0.75;
             g.attribute("TEXCOORD_0", {0.75f, 0.5f, 0.75f, 0.5f, 0.75f, 0.5f}, TINYGLTF_TYPE_VEC2);
             g.attribute("TEXCOORD_1", {0.25f, 0.5f, 0.25f, 0.5f, 0.25f, 0.5f}, TINYGLTF_TYPE_VEC2);
         }),
         19, 19, 19},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        SceneObject* box = load(c.content, &error);
        ASSERT_TRUE(box) << error;
        off.frame();
        EXPECT_TRUE(near(centre(), c.r, c.g, c.b, 4)) << str(centre());
        // The extensions these files use must also be reported as understood, not just happen to
        // draw correctly.
        EXPECT_TRUE(bundle->info().extensions.unsupported.empty());
        destroy(*box);
        off.frame();
    }
}

namespace {

// The triangle with one morph target that lifts its top corner by one (doubling its area), and
// a clip "wobble" animating its weight from 0 at 0 s to 1 at 1 s.
Content morphing(const std::string& interpolation = "LINEAR") {
    // The model shared by the morph cases: flat red and unlit, so covered() measures its area
    // whatever the light.
    Content g;
    g.unlit({1, 0, 0, 1});
    // Morph targets store offsets, not positions: the third vertex (0, 1, 0) gains (0, 1, 0) and
    // ends at (0, 2, 0). At weight w the height is 1 + w, so the area grows in step with the
    // weight.
    const int lift = g.accessorOf(std::vector<float>{0, 0, 0, 0, 0, 0, 0, 1, 0},
                                  TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, 3);
    g.primitive().targets.push_back({{"POSITION", lift}});
    // One default weight per target. At 0 the triangle has its plain shape until a node's weights
    // or the clip changes that.
    g.model.meshes[0].weights = {0};
    const bool cubic = interpolation == "CUBICSPLINE";
    const int times = g.accessorOf(std::vector<float>{0, 1}, TINYGLTF_COMPONENT_TYPE_FLOAT,
                                   TINYGLTF_TYPE_SCALAR, 2);
    // Cubic: in-tangent, value, out-tangent per key, flat tangents.
    const std::vector<float> weights =
        cubic ? std::vector<float>{0, 0, 0, 0, 1, 0} : std::vector<float>{0, 1};
    // The output count is keys times targets, and three times that for cubic: 2 values for LINEAR
    // and STEP, 6 for CUBICSPLINE.
    const int values =
        g.accessorOf(weights, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_SCALAR, weights.size());
    // glTF requires min and max on an animation's input accessor; they must match the key times
    // above.
    g.model.accessors[std::size_t(times)].minValues = {0};
    g.model.accessors[std::size_t(times)].maxValues = {1};
    tinygltf::Animation wobble;
    wobble.name = "wobble";
    tinygltf::AnimationSampler sampler;
    sampler.input = times;
    sampler.output = values;
    sampler.interpolation = interpolation;
    wobble.samplers.push_back(sampler);
    tinygltf::AnimationChannel channel;
    channel.sampler = 0;
    channel.target_node = 0;
    channel.target_path = "weights";
    wobble.channels.push_back(channel);
    g.model.animations.push_back(wobble);
    return g;
}

} // namespace

TEST_F(GltfFeature, MorphTargetsFollowDefaultAndAnimatedWeightsAlsoOnASkin) {
    std::string error;
    {
        SCOPED_TRACE("default weights: the mesh's, overridden by the node's");
        SceneObject* box = load(morphing(), &error);
        ASSERT_TRUE(box) << error;
        // The clip drives the same weight, so the animator is switched off to leave the default
        // weights in charge of the picture.
        box->findInTree<Animator>()->setEnabled(false);
        off.frame();
        const int plain = covered();
        EXPECT_EQ(bundle->info().morphTargets, 1);
        destroy(*box);
        Content g = morphing();
        // The mesh still says 0, so a doubled area can only come from the node's value taking
        // precedence.
        g.model.nodes[0].weights = {1};
        box = load(g, &error);
        ASSERT_TRUE(box) << error;
        box->findInTree<Animator>()->setEnabled(false);
        off.frame();
        // Guards the comparison that follows: with nothing drawn, 0 against twice 0 would pass.
        EXPECT_GT(plain, 500);
        EXPECT_NEAR(covered(), 2 * plain, plain / 10) << "twice the area";
        destroy(*box);
        off.frame();
    }
    struct Case {
        const char* interpolation;
        // STEP holds the first key's 0 until 1 s. CUBICSPLINE with flat tangents is an S-curve
        // that passes through 0.5 at the middle, the same as LINEAR there.
        float half; // the weight half-way
    } cases[] = {{"LINEAR", 0.5f}, {"STEP", 0}, {"CUBICSPLINE", 0.5f}};
    int plain = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(c.interpolation);
        SceneObject* box = load(morphing(c.interpolation), &error);
        ASSERT_TRUE(box) << error;
        auto* animator = box->findInTree<Animator>();
        ASSERT_TRUE(animator);
        animator->setEnabled(false);
        // Poses the clip at an exact time by hand while the animator is disabled, so the result
        // does not depend on frame timing.
        auto area = [&](float time) {
            EXPECT_TRUE(animator->poseAt("wobble", time));
            off.frame();
            return covered();
        };
        // The three are measured from left to right, so the box is left posed at 1 s; the
        // morphWeight check below relies on that.
        const int start = area(0), half = area(0.5f), end = area(1);
        // The first case's area at weight 0 becomes the yardstick for the other interpolations and
        // for the skinned case further down.
        if (!plain) plain = start;
        EXPECT_NEAR(start, plain, plain / 20);
        EXPECT_NEAR(end, 2 * plain, plain / 10);
        // For example, weight 0.5 gives a height of 1.5 and so 1.5 times the plain area; STEP
        // still shows the plain area.
        EXPECT_NEAR(half, plain * (1 + c.half), plain / 10);
        EXPECT_NEAR(box->findInTree<MeshView>()->morphWeight(0), 1, 1e-5f) << "at 1 s";
        destroy(*box);
        off.frame();
    }
    {
        SCOPED_TRACE("on a skin whose joint moves the mesh aside");
        Content g = morphing();
        const int bone = g.child("bone");
        g.model.nodes[std::size_t(bone)].translation = {-1, 0, 0}; // glTF -X: screen right
        // Vertices name a joint by its place in this list, not by node index: joint 0 is the bone,
        // although the bone is node 1.
        g.model.skins.emplace_back().joints = {bone};
        // The bind pose at the origin: the joint's offset moves the whole triangle.
        g.weights(0, 0);
        g.model.nodes[0].skin = 0;
        g.model.nodes[0].weights = {1};
        SceneObject* box = load(g, &error);
        ASSERT_TRUE(box) << error;
        box->findInTree<Animator>()->setEnabled(false);
        off.frame();
        EXPECT_NEAR(covered(), 2 * plain, plain / 10) << "morphed";
        // The lifted top corner, moved with the joint by 3 (the template's scale) to the right.
        EXPECT_GT(at({-0.9f, 1.3f, 0}).r, 200);
        // (0.05, 0.05) is inside the triangle at its old place but just beyond the moved one,
        // whose right-angled base ends at x = 0.
        EXPECT_LT(at({0.05f, 0.05f, 0}).r, 50) << "nothing left where it stood unskinned";
    }
}

// Checks both sides of a bundle's lights: they brighten or miss the triangle as type, range and
// cone demand, and leave an object outside the bundle at its ambient colour in every case.
TEST_F(GltfFeature, ABundlesLightsLightItsOwnContentWithRangeAndConeFalloff) {
    // A white lit triangle; one light on a child node, in front of the triangle's centre.
    auto lit = [](tinygltf::Light light, std::vector<double> rotation = {}) {
        Content g;
        g.material().pbrMetallicRoughness.baseColorFactor = {1, 1, 1, 1};
        g.material().pbrMetallicRoughness.metallicFactor = 0;
        g.material().pbrMetallicRoughness.roughnessFactor = 1;
        g.model.lights.push_back(light);
        const int at = g.child("lamp");
        // The reference is taken after child() has appended the node, since growing the node list
        // would invalidate an earlier one.
        auto& n = g.model.nodes[std::size_t(at)];
        n.translation = {1.0 / 3, 1.0 / 3, 0.5}; // in the node's space: 1.5 in front
        n.rotation = std::move(rotation);
        n.extensions["KHR_lights_punctual"] = object({{"light", Value(0)}});
        return g;
    };
    auto light = [](const char* type, double intensity, double range = 0) {
        tinygltf::Light l;
        l.type = type;
        l.color = {1, 1, 1};
        l.intensity = intensity;
        // A range of 0 is tinygltf's default and means no limit.
        l.range = range;
        // Cone angles are in radians and the inner one must be smaller than the outer. They are
        // set for the other light types too, where they have no meaning. The lamp sits straight in
        // front of centre(), so that pixel is on the spot's axis.
        l.spot.innerConeAngle = 0.2;
        l.spot.outerConeAngle = 0.4;
        return l;
    };
    const std::vector<double> away = {0, 1, 0, 0}; // half a turn about Y: shining along +Z
    struct Case {
        const char* what;
        Content content;
        bool brighter;
    } cases[] = {
        {"a point light", lit(light("point", 4)), true},
        {"a point light whose range ends before the triangle", lit(light("point", 4, 1.0)), false},
        {"a spot light shining at it (along -Z)", lit(light("spot", 4)), true},
        {"a spot light shining away", lit(light("spot", 4), away), false},
        {"a directional light shining at it", lit(light("directional", 1)), true},
    };
    // Outside the bundle: a lit quad beside it, which its lights must not reach.
    auto& other = SceneObject::create("Other");
    // Clear of the triangle, which ends at x = 0, and turned the same way as the camera looks.
    other.transform().setPosition({2.5f, 1.5f, 0});
    other.transform().setRotation(math::lookRotation({0, 0, -1}));
    other.transform().setLocalScale(vec3(2));
    auto& view = other.add<MeshView>();
    view.setMesh(Mesh::quad());
    auto plain = Material::create("plain");
    plain->setShading(Shading::MetallicRoughness);
    view.setCommonMaterial(plain);
    off.frame();
    // A baseline taken before any bundle is loaded: it proves that the quad is drawn at this pixel
    // and shows ambient light alone.
    const Rgba8 outsideBefore = off.pixel(int(camera->worldToScreenPoint({2.5f, 1.5f, 0}).x),
                                          int(camera->worldToScreenPoint({2.5f, 1.5f, 0}).y));
    EXPECT_TRUE(near(outsideBefore, 77, 77, 77, 4)) << str(outsideBefore);
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        SceneObject* box = load(c.content, &error);
        ASSERT_TRUE(box) << error;
        EXPECT_EQ(bundle->info().lights, 1);
        off.frame();
        const Rgba8 inside = centre();
        const vec3 p = camera->worldToScreenPoint({2.5f, 1.5f, 0});
        const Rgba8 outside = off.pixel(int(p.x), int(p.y));
        if (c.brighter)
            EXPECT_GT(inside.r, 130) << str(inside);
        else
            EXPECT_TRUE(near(inside, 77, 77, 77, 4)) << str(inside);
        // The directional case is the strictest here, as such a light has no falloff with
        // distance: only its scope keeps it off the quad.
        EXPECT_TRUE(near(outside, 77, 77, 77, 4)) << "not its content: " << str(outside);
        destroy(*box);
        off.frame();
    }
}

// Takes the plain encoding's picture as the reference and compares the other three with it pixel
// by pixel, so decoded positions, normals and indices are all tested by what they draw.
TEST_F(GltfFeature, TheSameRockPlainQuantizedDracoAndMeshoptRendersAlike) {
    // Directional light makes the shading depend on the normals, so badly decoded ones change the
    // picture as well as bad positions would.
    sun->setIntensity(1);
    sun->transform().setRotation(math::lookRotation({0.3f, -0.6f, -1}));
    camera->transform().setPosition({0, 0, 4});
    auto shoot = [&](const std::string& bytes) {
        std::string error;
        // A bundle local to the shot, not the fixture's: it stays alive until the rock copied from
        // it has been destroyed.
        auto b = Bundle::fromBytes(
            {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, "rock", &error);
        EXPECT_TRUE(b) << error;
        std::vector<Rgba8> shot;
        // A refusal yields an empty picture, which the callers' size checks turn into a failure
        // before any pixel is compared.
        if (!b) return shot;
        SceneObject* t = b->loadTemplate("rock", &error);
        EXPECT_TRUE(t) << error;
        if (!t) return shot;
        SceneObject& rock = copyObject(*t);
        off.frame();
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x)
                shot.push_back(off.pixel(x, y));
        destroy(rock);
        off.frame();
        return shot;
    };
    using bundletest::RockEncoding;
    const auto plain = shoot(bundletest::rockGlb(RockEncoding::Plain));
    ASSERT_EQ(plain.size(), 320u * 240u);
    int covered = 0;
    for (auto& c : plain)
        covered += c.r + c.g + c.b > 30;
    EXPECT_GT(covered, 8000) << "the rock fills much of the picture";
    const std::pair<const char*, RockEncoding> others[] = {{"quantized", RockEncoding::Quantized},
                                                           {"Draco", RockEncoding::Draco},
                                                           {"meshopt", RockEncoding::Meshopt}};
    for (auto& [what, encoding] : others) {
        SCOPED_TRACE(what);
        const std::string bytes = bundletest::rockGlb(encoding);
        ASSERT_FALSE(bytes.empty());
        // Shows that the encoding really took effect: a file that silently fell back to plain data
        // would draw alike but be no smaller.
        EXPECT_LT(bytes.size(), bundletest::rockGlb(RockEncoding::Plain).size());
        const auto shot = shoot(bytes);
        ASSERT_EQ(shot.size(), plain.size());
        int differ = 0;
        for (std::size_t i = 0; i < shot.size(); ++i)
            differ += !Offscreen::near(shot[i], plain[i], 8);
        // Quantising moves vertices slightly, so outlines and shading may shift. Up to 2% of the
        // rock's pixels may differ by more than 8: with 10000 covered, fewer than 200.
        EXPECT_LT(differ, covered / 50) << differ << " of " << covered << " pixels differ";
    }
}

// Each case breaks one thing in a valid compressed rock and expects the message for that very
// fault, so a refusal for some other reason fails the test.
TEST_F(GltfFeature, CompressedDataThatDoesNotDecodeIsRefusedWithTheReason) {
    using bundletest::RockEncoding;
    using nlohmann::json;
    // Edits go through the parsed JSON, and editJson() then repairs the chunk lengths. The
    // container stays well formed and the binary chunk untouched, so the loader gets as far as the
    // damaged field.
    auto damaged = [](RockEncoding encoding, const std::function<void(json&)>& edit) {
        return bundletest::editJson(bundletest::rockGlb(encoding), [&](std::string& text) {
            json j = json::parse(text);
            edit(j);
            text = j.dump();
        });
    };
    // The explicit json& return type matters: without it the lambda would return a copy and the
    // edits would be lost.
    auto draco = [](json& j) -> json& {
        return j["meshes"][0]["primitives"][0]["extensions"]["KHR_draco_mesh_compression"];
    };
    auto meshopt = [](json& j, int view) -> json& {
        return j["bufferViews"][view]["extensions"]["EXT_meshopt_compression"];
    };
    // The rock's meshopt views are the last two: vertices, then indices.
    auto vertexView = [](json& j) { return int(j["bufferViews"].size()) - 2; };
    struct Case {
        const char* what;
        std::string bytes;
        const char* refusal;
    } cases[] = {
        {"Draco bytes cut short",
         damaged(RockEncoding::Draco,
                 [&](json& j) {
                     const int v = draco(j)["bufferView"];
                     // The view still starts at the right place, but the stream ends after 40
                     // bytes.
                     j["bufferViews"][v]["byteLength"] = 40;
                 }),
         "Draco data cannot be decoded"},
        {"Draco index count off",
         damaged(RockEncoding::Draco,
                 [&](json& j) {
                     const int a = j["meshes"][0]["primitives"][0]["indices"];
                     // The accessor now promises a single triangle while the Draco stream still
                     // decodes to the whole rock's indices.
                     j["accessors"][a]["count"] = 3;
                 }),
         "indices do not match its Draco data"},
        {"a Draco attribute id that is not in the data",
         damaged(RockEncoding::Draco, [&](json& j) { draco(j)["attributes"]["NORMAL"] = 99; }),
         "Draco attribute NORMAL does not match its accessor"},
        {"Draco data outside the binary chunk",
         damaged(RockEncoding::Draco,
                 [&](json& j) {
                     // 1 << 30 is 1073741824: far beyond the file, yet small enough for a 32-bit
                     // int.
                     j["bufferViews"][int(draco(j)["bufferView"])]["byteOffset"] = 1 << 30;
                 }),
         "reaches past the binary chunk"},
        {"a meshopt count far larger than its view",
         damaged(RockEncoding::Meshopt,
                 [&](json& j) { meshopt(j, vertexView(j))["count"] = 9999999; }),
         "its length is not its count times its stride"},
        {"meshopt data past the chunk",
         damaged(RockEncoding::Meshopt,
                 [&](json& j) { meshopt(j, vertexView(j))["byteOffset"] = 99999999; }),
         "reaches past the binary chunk"},
        {"meshopt data that is not meshopt's",
         damaged(RockEncoding::Meshopt,
                 [&](json& j) {
                     // The raw index data read as vertices.
                     auto& e = meshopt(j, vertexView(j));
                     // Offset and length are borrowed from the index view that follows. They stay
                     // within the chunk, and count and stride are unchanged, so the range and size
                     // checks pass and it is the decoder that must refuse.
                     e["byteOffset"] = meshopt(j, vertexView(j) + 1)["byteOffset"];
                     e["byteLength"] = meshopt(j, vertexView(j) + 1)["byteLength"];
                 }),
         "cannot be decoded"},
        {"an unknown meshopt mode",
         damaged(RockEncoding::Meshopt,
                 [&](json& j) { meshopt(j, vertexView(j))["mode"] = "SPIRALS"; }),
         "unknown mode"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        auto b = Bundle::fromBytes(
            {reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()}, "rock",
            &error);
        // Damage may be noticed when the bundle is opened or not until its template is loaded.
        // Both write to the same `error`, so the checks below cover either.
        SceneObject* t = b ? b->loadTemplate("rock", &error) : nullptr;
        EXPECT_FALSE(t);
        // Matches part of the message, so the text around it can change without breaking the test.
        EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
    }
}
