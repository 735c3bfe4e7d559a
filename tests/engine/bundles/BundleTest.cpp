// Content bundles read from real GLB files through file:// requests: what a sample fish holds,
// files that are refused and why, the coordinate conversion, copies, unloading and release.
#include "GlbFixture.h"
#include "Loading.h"

#include "engine/net/TempDir.h"

#include "engine/animation/Animator.h"
#include "engine/bundles/Bundle.h"
#include "engine/bundles/BundleRequest.h"
#include "engine/bundles/ColliderShape.h"
#include "engine/core/Log.h"
#include "engine/render/SkinnedMeshView.h"
#include "tools/SampleContent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace engine;
using bundletest::Glb;

namespace {

// Each test gets its own folder and its own runtime. What tests do share is reached through static
// or free functions, such as Bundle::decoding(), Bundle::openBundles() and releaseUnusedAssets(),
// so a test that leaves work behind could disturb the next one.
class BundleTest : public ::testing::Test {
protected:
    BundleTest() : runtime(std::make_unique<ManualClock>()) {}
    // Workers post their results to the runtime: it must outlive them.
    ~BundleTest() override {
        // A destructor's body runs before its members are destroyed, so runtime can still be
        // stepped here. This also covers a test that left early through a failed ASSERT while a
        // decode was under way.
        bundletest::stepUntil(runtime, [] { return Bundle::decoding() == 0; });
    }

    // Writes `bytes` as storage-root file `name` and returns its file URL.
    std::string file(const std::string& name, const std::string& bytes) {
        bundletest::save(folder.path() / name, bytes);
        return "file://" + (folder.path() / name).string();
    }
    // The check is EXPECT and not ASSERT because a fatal gtest assertion can't be used in a
    // function that returns a value. Callers therefore get a null pointer on failure and assert
    // again before they use it.
    std::shared_ptr<Bundle> fishBundle() {
        auto bundle = bundletest::fetch(
            runtime, file("varnelar_tidegrid",
                          tools::sampleBundle("varnelar_tidegrid", tools::SampleModel::Fish, 1)));
        EXPECT_TRUE(bundle);
        return bundle;
    }

    // Members are destroyed in reverse order, so the runtime goes first and the folder with the
    // files it reads goes last. Keep folder declared above runtime.
    nettest::TempDir folder;
    Runtime runtime;
};

// Collecting into a set drops order and repeats, so a comparison with it says which material names
// occur but not how often or where. The pointers are dereferenced unchecked and must not be null.
std::set<std::string> names(const std::vector<std::shared_ptr<Material>>& materials) {
    std::set<std::string> out;
    for (auto& m : materials)
        out.insert(m->name());
    return out;
}

} // namespace

TEST_F(BundleTest, TheSampleFishArrivesWithItsSkinClipsAnimatorMaterialsAndCollider) {
    auto bundle = fishBundle();
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->name(), "varnelar_tidegrid");
    std::string error;
    SceneObject* root = bundletest::loadAsync(runtime, *bundle, "varnelar_tidegrid", &error);
    ASSERT_TRUE(root) << error;
    EXPECT_EQ(root->name(), "varnelar_tidegrid");
    EXPECT_EQ(root->scene(), nullptr) << "a template belongs to no scene";

    Transform* fish = root->transform().find("fish");
    ASSERT_TRUE(fish);
    // The skinned body: two primitives (body, tail) on a four-joint spine.
    auto* body = fish->find("body")->sceneObject().get<SkinnedMeshView>();
    ASSERT_TRUE(body);
    EXPECT_EQ(body->mesh()->partCount(), 2);
    EXPECT_TRUE(body->mesh()->skinned());
    // This is fatal on a mismatch because the next lines index joints 0 and 3.
    ASSERT_EQ(body->jointCount(), 4);
    EXPECT_EQ(body->joints()[0]->name(), "spine_head");
    EXPECT_EQ(body->joints()[3]->name(), "tail_base");
    EXPECT_EQ(names(body->commonMaterials()), (std::set<std::string>{"fish_scales", "fish_tail"}));

    // The set comparison above ignores order, but from here on order matters: material 0 has to be
    // the opaque scales and material 1, further down, the masked tail.
    auto scales = body->commonMaterials()[0];
    EXPECT_EQ(scales->shading(), Shading::MetallicRoughness);
    EXPECT_EQ(scales->alphaMode(), AlphaMode::Opaque);
    // The factor passes through decimal JSON text and is narrowed to float, so it is compared with
    // a tolerance and not exactly.
    EXPECT_NEAR(scales->metallic(), 0.1f, 1e-6f);
    EXPECT_NEAR(scales->roughness(), 0.45f, 1e-6f);
    ASSERT_TRUE(scales->mainTexture());
    EXPECT_EQ(scales->mainTexture()->width(), 128);
    ASSERT_TRUE(scales->texture(Material::BumpMap));
    ASSERT_TRUE(scales->texture(Material::EmissionMap)) << "the JPEG glow";
    EXPECT_EQ(scales->texture(Material::EmissionMap)->width(), 64);
    EXPECT_GT(scales->emission().x, 0);
    EXPECT_EQ(body->commonMaterials()[1]->alphaMode(), AlphaMode::Mask);
    // The path runs through two joints, so finding the fin also proves that the joints form a real
    // hierarchy of transforms and that a mesh can hang below one.
    auto* fin = fish->find("spine_head/spine_mid/dorsal_fin");
    ASSERT_TRUE(fin) << "fins ride on the joints";
    EXPECT_EQ(fin->sceneObject().get<MeshView>()->commonMaterial()->alphaMode(), AlphaMode::Blend);

    // The pectoral fins were written as matrices: the same pose as mirrored TRS would give.
    auto* left = fish->find("spine_head/pectoral_fin_left");
    auto* right = fish->find("spine_head/pectoral_fin_right");
    ASSERT_TRUE(left && right);
    // The fins are mirrored in z and share their x. The coordinate conversion negates x alone, so
    // it changes both x values alike and leaves the z values opposite.
    EXPECT_NEAR(left->localPosition().x, right->localPosition().x, 1e-6f);
    EXPECT_NEAR(left->localPosition().z, -right->localPosition().z, 1e-6f);

    auto* collider = fish->sceneObject().get<ColliderShape>();
    ASSERT_TRUE(collider);
    EXPECT_EQ(collider->shape().kind, ColliderKind::Capsule);
    EXPECT_EQ(collider->shape().axis, 0);
    EXPECT_NEAR(collider->shape().radius, 0.022f, 1e-6f);

    auto* animator = fish->sceneObject().get<Animator>();
    ASSERT_TRUE(animator);
    std::set<std::string> clips;
    for (auto& c : animator->clips())
        clips.insert(c->name());
    // Compared as a set, so the order of the clips is left open here; the summary test below does
    // rely on it for "eat".
    EXPECT_EQ(clips,
              (std::set<std::string>{"swim_straight", "swim_left", "swim_right", "idle", "eat"}));
    for (auto* p : {"horizontal", "vertical", "speed", "action", "action_type"})
        EXPECT_TRUE(animator->hasParameter(p)) << p;
    EXPECT_NEAR(animator->clip("eat")->duration(), 1.0f, 1e-6f);
    ASSERT_TRUE(animator->controller());
    EXPECT_EQ(animator->controller()->events.size(), 2u);
}

TEST_F(BundleTest, TheSummaryCountsWhatTheFileHolds) {
    // The reef holds several fish, so the counts below show which things are repeated for each
    // fish and which are stored once.
    auto bundle = bundletest::fetch(
        runtime, file("reef", tools::sampleBundle("reef", tools::SampleModel::ReefScene, 2)));
    ASSERT_TRUE(bundle);
    // The summary is kept in a local, separate from the fresh one that is asked for after unload()
    // at the end.
    const BundleInfo info = bundle->info();
    EXPECT_EQ(info.nodes.front(), "reef");
    // Node names may repeat, and each occurrence is listed: one "spine_head" for each fish.
    EXPECT_EQ(std::count(info.nodes.begin(), info.nodes.end(), "spine_head"), 3) << "three fish";
    EXPECT_EQ(info.skins, 3);
    // Joints are summed over the skins: 3 skins with 4 joints each give 12.
    EXPECT_EQ(info.joints, 12);
    EXPECT_GT(info.primitives, info.meshes) << "the fish body has two";
    EXPECT_GT(info.triangles, 1000);
    // Three fish still give five animations and not fifteen, because the clips are counted once
    // for the file. The size check is fatal since element 4 is read next.
    ASSERT_EQ(info.animations.size(), 5u);
    EXPECT_EQ(info.animations[4].name, "eat");
    EXPECT_NEAR(info.animations[4].duration, 1.0f, 1e-6f);
    std::set<std::string> alphas;
    for (auto& m : info.materials)
        alphas.insert(m.alpha);
    EXPECT_EQ(alphas, (std::set<std::string>{"opaque", "mask", "blend"}));
    ASSERT_FALSE(info.textures.empty());
    EXPECT_EQ(info.textures[0].width, 128);
    EXPECT_EQ(info.colliders, 1 + 3) << "the seabed and the fish";
    // Nine states for three fish, three for each: unlike the clips, states are counted for each
    // animator.
    EXPECT_EQ(info.animatorStates.size(), 3u * 3u);
    bundle->unload();
    EXPECT_TRUE(bundle->info().nodes.empty());
}

TEST_F(BundleTest, BrokenFilesAreRefusedWithTheReasonNeverReadOutOfBounds) {
    // A PNG whose header claims 100 000 × 100 000 pixels (no pixel data follows).
    std::vector<std::uint8_t> hugePng = {0x89, 'P',  'N', 'G', '\r', '\n', 0x1a, '\n', 0,    0, 0,
                                         13,   'I',  'H', 'D', 'R',  0,    1,    0x86, 0xa0, 0, 1,
                                         0x86, 0xa0, 8,   2,   0,    0,    0,    0,    0,    0, 0};
    // The file around the picture is otherwise the unchanged fixture, so a refusal can only come
    // from the picture.
    auto withPicture = [](std::vector<std::uint8_t> picture) {
        Glb g;
        g.texture(picture, "image/png");
        return g.bytes();
    };
    // The edit works on the model before it is serialised, so the result is a well-formed GLB
    // whose numbers or links are wrong. Damage that must be made in the JSON text itself goes
    // through editJson instead.
    auto edited = [](std::function<void(Glb&)> edit) {
        Glb g;
        edit(g);
        return g.bytes();
    };
    const std::string good = Glb().bytes();
    // In each row exactly one of the two error pointers is set, and it names the stage that must
    // refuse the file. A null bundleError means that the request has to succeed and the fault
    // shows only once the template is loaded.
    struct Case {
        const char* what;
        std::string bytes;         // empty: no file at all
        const char* bundleError;   // refused by the request
        const char* templateError; // or when the template is loaded
    } cases[] = {
        {"missing file", "", "", nullptr},
        {"not a GLB", "just some text, long enough to look at", "not a glTF binary", nullptr},
        {"truncated", good.substr(0, 40), "", nullptr},
        {"accessor past its view", edited([](Glb& g) { g.model.accessors[0].count = 1000; }),
         nullptr, "reaches past its buffer view"},
        {"view past its buffer",
         edited([](Glb& g) { g.model.bufferViews[0].byteOffset = 1 << 20; }), nullptr,
         "reaches past its buffer"},
        {"index past the vertex count", edited([](Glb& g) { g.model.buffers[0].data[36 + 4] = 7; }),
         nullptr, "index past its vertex count"},
        {"absurd element count", edited([](Glb& g) { g.model.accessors[0].count = 1u << 30; }),
         nullptr, "more than allowed"},
        {"huge texture", withPicture(hugePng), nullptr, "100000x100000"},
        {"picture that is none", withPicture({1, 2, 3, 4, 5, 6, 7, 8}), nullptr,
         "not a PNG or JPEG"},
        {"picture past its buffer", edited([&](Glb& g) {
             g.texture({1, 2, 3, 4}, "image/png");
             // back() has to be the view of the picture just added, so this must directly follow
             // texture(). The offset of 2^30 lies far beyond the few bytes the buffer holds.
             g.model.bufferViews.back().byteOffset = 1u << 30;
         }),
         nullptr, "reaches past its buffer"},
        {"a second mesh on a shared one-joint skin naming joint 200", edited([](Glb& g) {
             const int bone = g.child("bone");
             const int skin = g.skin({bone});
             // The first mesh uses joint 0, which the one-joint skin does have. Only the second
             // mesh on the same skin is wrong, so a loader that checked a skin once, for its first
             // user, would let joint 200 through.
             g.weights(0, 0);
             g.model.nodes[0].skin = skin;
             const int second = g.copyMesh();
             g.weights(second, 200);
             g.model.nodes[std::size_t(g.child("second", second))].skin = skin;
         }),
         nullptr, "joint 200 of a skin with 1"},
        {"node that is its own child",
         edited([](Glb& g) { g.model.nodes[0].children.push_back(0); }), nullptr, "reached twice"},
        {"no node of the name", edited([](Glb& g) { g.model.nodes[0].name = "other"; }), nullptr,
         "no node named \"box\""},
        {"another file named",
         bundletest::editJson(good,
                              [](std::string& json) {
                                  // The 11 characters replaced are the key, the colon and the
                                  // opening bracket. The replacement starts with the same text, so
                                  // the new entry becomes buffer 0 and the existing buffer moves
                                  // to index 1.
                                  json.replace(
                                      json.find("\"buffers\":["), 11,
                                      "\"buffers\":[{\"byteLength\":4,\"uri\":\"/etc/hostname\"},");
                              }),
         "may not refer to other files", nullptr},
        {"a 4 GB buffer",
         bundletest::editJson(good,
                              [](std::string& json) {
                                  // The search starts at the "buffers" key so that it can't hit
                                  // the byteLength of a buffer view. The closing quote in the
                                  // pattern keeps "bufferViews" from matching.
                                  auto at = json.find("\"byteLength\":", json.find("\"buffers\""));
                                  // The value ends at the next comma or brace, so the whole number
                                  // is replaced however many digits it has. 4294967296 is 2^32,
                                  // one more than 32 bits can hold.
                                  json.replace(at, json.find_first_of(",}", at) - at,
                                               "\"byteLength\":4294967296");
                              }),
         "", nullptr},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Rows without bytes point at a path that is never written. The others overwrite the same
        // file "box", so the template name asked for below stays the same for all of them.
        const std::string url = c.bytes.empty() ? "file://" + (folder.path() / "absent").string()
                                                : file("box", c.bytes);
        std::string error;
        auto bundle = bundletest::fetch(runtime, url, &error);
        if (c.bundleError) {
            EXPECT_FALSE(bundle);
            EXPECT_NE(error.find(c.bundleError), std::string::npos) << error;
            // The reason has to name the file as well as the fault, so that a message can be
            // traced to its bundle.
            EXPECT_NE(error.find(c.bytes.empty() ? "absent" : "box"), std::string::npos)
                << "the reason names the file: " << error;
            continue;
        }
        ASSERT_TRUE(bundle) << error;
        // The asynchronous load has to finish before the direct one starts: a direct load made
        // during it is refused with "is loading", which would hide the reason under test. The
        // reason is checked first because the direct load reuses the same string.
        EXPECT_FALSE(bundletest::loadAsync(runtime, *bundle, "box", &error));
        EXPECT_NE(error.find(c.templateError), std::string::npos) << error;
        EXPECT_FALSE(bundle->loadTemplate("box", &error)) << "the direct load refuses it too";
    }
}

TEST_F(BundleTest, GltfSpaceIsMirroredIntoTheEnginesLeftHandedSpace) {
    // Worked example. glTF node: translation (1, 2, 3), a quarter turn about +Y. In glTF that
    // turns the front (+Z) to +X, which is the model's left; its vertex (1, 0, 0) lands at
    // (1, 2, 3) + (0, 0, -1) = (1, 2, 2). Mirrored (x → -x): the node stands at (-1, 2, 3),
    // faces -X (its left, again), the vertex sits at (-1, 0, 0) locally and (-1, 2, 2) in the
    // world, and the triangle's front still faces +Z.
    Glb g;
    g.model.nodes[0].translation = {1, 2, 3};
    // Quaternions are stored as x, y, z, w. A turn by 90 degrees about Y is (0, sin 45°, 0, cos
    // 45°), and both values are the square root of 0.5.
    g.model.nodes[0].rotation = {0, std::sqrt(0.5), 0, std::sqrt(0.5)};
    // The same pose as a matrix (column-major), on a child named "matrix" with the mesh.
    tinygltf::Node m;
    m.name = "matrix";
    m.mesh = 0;
    // Each group of four is a column. The first, (0, 0, -1), is where the X axis goes and the
    // third, (1, 0, 0), where Z goes, which is the same quarter turn; the last holds the
    // translation (1, 2, 3).
    m.matrix = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 2, 3, 1};
    g.model.nodes.push_back(m);
    // The new node must be listed in the scene to be part of it. Index 1 holds because the fixture
    // starts with a single node.
    g.model.scenes[0].nodes.push_back(1);
    auto bundle = bundletest::fetch(runtime, file("box", g.bytes()));
    ASSERT_TRUE(bundle);
    for (const char* name : {"box", "matrix"}) {
        SCOPED_TRACE(name);
        SceneObject* t = bundle->loadTemplate(name);
        ASSERT_TRUE(t);
        SceneObject& o = copyObject(*t);
        const vec3 p = o.transform().position(), f = o.transform().forward();
        EXPECT_NEAR(glm::distance(p, vec3(-1, 2, 3)), 0, 1e-5f) << p.x << " " << p.y << " " << p.z;
        EXPECT_NEAR(glm::distance(f, vec3(-1, 0, 0)), 0, 1e-5f) << f.x << " " << f.y << " " << f.z;
        const auto& mesh = *o.get<MeshView>()->mesh();
        // Negating 1 is exact, so the local vertex is compared exactly. The values that went
        // through a rotation get a tolerance.
        EXPECT_EQ(mesh.vertices()[1], vec3(-1, 0, 0));
        const vec3 world = o.transform().transformPoint(mesh.vertices()[1]);
        EXPECT_NEAR(glm::distance(world, vec3(-1, 2, 2)), 0, 1e-5f);
        // Normals computed from the engine's (clockwise) front faces point where glTF's did.
        EXPECT_NEAR(glm::distance(mesh.normals()[0], vec3(0, 0, 1)), 0, 1e-5f);
    }
}

TEST_F(BundleTest, CopiesShareTheirResourcesAndOutliveTheBundleUntilReleased) {
    // Sweeping first removes what earlier tests left unused, so the counts form a baseline to
    // which the end of the test can return.
    const AssetCounts before = releaseUnusedAssets();
    // Weak pointers watch the assets without keeping them alive; shared ones would make the expiry
    // checks below fail.
    std::weak_ptr<Mesh> mesh;
    std::weak_ptr<Texture> texture;
    {
        auto bundle = fishBundle();
        ASSERT_TRUE(bundle);
        SceneObject* t = bundletest::loadAsync(runtime, *bundle, "varnelar_tidegrid");
        ASSERT_TRUE(t);
        SceneObject& a = copyObject(*t);
        // The second copy is made from the first and not from the template, so sharing has to
        // survive a copy of a copy.
        SceneObject& b = copyObject(a);
        auto* va = a.findInTree<SkinnedMeshView>();
        auto* vb = b.findInTree<SkinnedMeshView>();
        ASSERT_TRUE(va && vb);
        EXPECT_EQ(va->mesh(), vb->mesh()) << "one mesh, shared";
        // The vectors hold shared pointers, so equality means the very same material objects and
        // not merely equal ones.
        EXPECT_EQ(va->commonMaterials(), vb->commonMaterials());
        EXPECT_NE(a.findInTree<Animator>(), b.findInTree<Animator>());
        // Each copy's skin follows its own joints.
        EXPECT_EQ(vb->joints()[0].get(), &b.transform().find("fish/spine_head")->sceneObject());
        mesh = va->mesh();
        texture = va->commonMaterials()[0]->mainTexture();
        // The sweep runs while the copies are alive and must spare their meshes, so the count
        // stays above the baseline.
        EXPECT_GT(releaseUnusedAssets().meshes, before.meshes);

        bundle->unload();
        EXPECT_FALSE(bundle->isLoaded());
        EXPECT_TRUE(Bundle::openBundles().empty());
        // After unload() a request is still returned, never null, and it has no object. Callers
        // can read it without a null check.
        EXPECT_FALSE(bundle->loadTemplateAsync("varnelar_tidegrid")->object());
        runtime.step();
        EXPECT_FALSE(mesh.expired()) << "the copies keep what they use";
        EXPECT_EQ(a.findInTree<SkinnedMeshView>()->mesh()->partCount(), 2);

        // The references and view pointers taken from this copy must not be used after this point.
        // The copies are destroyed one at a time to show that neither alone decides the lifetime
        // of the mesh.
        destroy(a);
        runtime.step();
        EXPECT_FALSE(mesh.expired()) << "the second copy still uses it";
        destroy(b);
        runtime.step();
    }
    // The block above has ended, so the bundle is gone too. The sweep comes before the expiry
    // checks, which therefore hold whether an asset was freed with its last copy or only by the
    // sweep.
    const AssetCounts after = releaseUnusedAssets();
    EXPECT_TRUE(mesh.expired());
    EXPECT_TRUE(texture.expired());
    EXPECT_EQ(after.meshes, before.meshes);
    EXPECT_EQ(after.textures, before.textures);
}

TEST_F(BundleTest, ALoadStartedTwiceIsOneLoadAndAnUnloadDuringItEndsIt) {
    auto bundle = fishBundle();
    ASSERT_TRUE(bundle);
    auto first = bundle->loadTemplateAsync("varnelar_tidegrid");
    auto second = bundle->loadTemplateAsync("varnelar_tidegrid");
    EXPECT_EQ(first, second);
    // This doesn't race with the worker: its result arrives through the runtime, which has not
    // been stepped since the load began.
    EXPECT_FALSE(first->isDone()) << "the decode runs on a worker";
    std::string error;
    // A direct load neither waits for the running one nor starts another; it fails at once and
    // says why.
    EXPECT_FALSE(bundle->loadTemplate("varnelar_tidegrid", &error));
    EXPECT_NE(error.find("is loading"), std::string::npos) << error;
    // The unload comes while the decode is still under way, so the request must end with an error
    // and no object.
    bundle->unload();
    bundletest::stepUntil(runtime, [&] { return first->isDone(); });
    EXPECT_FALSE(first->object());
    EXPECT_NE(first->error().find("unloaded"), std::string::npos) << first->error();
    // The worker's result still arrives, and is dropped.
    bundletest::stepUntil(runtime, [] { return Bundle::decoding() == 0; });
    EXPECT_FALSE(first->object());
}

TEST_F(BundleTest, ExtensionsTheLoaderDoesNotReadRefuseTheFileWhenRequiredAndWarnOnceWhenNot) {
    // glTF expects a required extension to be listed as used as well. The two lists are passed
    // separately so that a row can break that rule and show that the required list alone is enough
    // for a refusal.
    auto declaring = [](std::vector<std::string> used, std::vector<std::string> required) {
        Glb g;
        g.model.extensionsUsed = std::move(used);
        g.model.extensionsRequired = std::move(required);
        return g.bytes();
    };
    struct Case {
        const char* what;
        std::string bytes;
        const char* refusal; // nullptr: loads
        std::vector<std::string> unsupported;
    } cases[] = {
        {"required and unknown",
         declaring({"KHR_materials_clearcoat"}, {"KHR_materials_clearcoat"}),
         "requires the glTF extension KHR_materials_clearcoat, which the loader does not "
         "support: export it without KHR_materials_clearcoat",
         {}},
        {"required but listed as used only by mistake",
         declaring({}, {"EXT_texture_webp"}),
         "export it without EXT_texture_webp",
         {}},
        {"optional and unknown",
         declaring({"KHR_materials_clearcoat"}, {}),
         nullptr,
         {"KHR_materials_clearcoat"}},
        {"required and read",
         declaring({"KHR_mesh_quantization"}, {"KHR_mesh_quantization"}),
         nullptr,
         {}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new capture for each row keeps warnings from adding up across rows. It starts before
        // the fetch, so it sees warnings from the request and from the template load alike.
        LogCapture log;
        std::string error;
        auto bundle = bundletest::fetch(runtime, file("box", c.bytes), &error);
        if (c.refusal) {
            EXPECT_FALSE(bundle);
            EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(bundle) << error;
        ASSERT_TRUE(bundletest::loadAsync(runtime, *bundle, "box", &error)) << error;
        const BundleInfo info = bundle->info();
        EXPECT_EQ(info.extensions.unsupported, c.unsupported);
        // One warning for each unsupported extension, although the file has been both fetched and
        // loaded by now. An extension the loader reads, such as KHR_mesh_quantization, gives none.
        EXPECT_EQ(log.warnings().size(), c.unsupported.size());
        for (auto& name : c.unsupported) {
            ASSERT_EQ(log.warnings().size(), 1u);
            EXPECT_NE(log.warnings()[0].find(name), std::string::npos) << log.warnings()[0];
            EXPECT_NE(log.warnings()[0].find("\"box\""), std::string::npos) << "names the bundle";
        }
    }
}
