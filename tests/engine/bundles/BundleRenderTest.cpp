// Bundles drawn off-screen and read back: the skinned fish moves its tail between two clip
// times, and a glTF front face stays a front face in the engine.
#include "GlbFixture.h"

#include "engine/animation/Animator.h"
#include "engine/bundles/Bundle.h"
#include "engine/render/Camera.h"
#include "engine/render/Light.h"
#include "engine/render/MeshView.h"
#include "engine/render/RenderSystem.h"
#include "tools/SampleContent.h"

#include "../render/Offscreen.h"

#include <gtest/gtest.h>

using namespace engine;
using testing_support::Offscreen;

namespace {

std::shared_ptr<Bundle> bundleOf(const std::string& bytes, const std::string& name) {
    std::string error;
    auto b = Bundle::fromBytes({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()},
                               name, &error);
    EXPECT_TRUE(b) << error;
    return b;
}

Camera& cameraAt(vec3 position, vec3 forward, vec3 up = math::Up) {
    auto& o = SceneObject::create("Camera");
    o.transform().setPosition(position);
    o.transform().setRotation(math::lookRotation(forward, up));
    auto& cam = o.add<Camera>();
    cam.setBackgroundColor(Color::black());
    cam.setNearPlane(0.01f);
    return cam;
}

bool lit(Rgba8 c) {
    return c.r + c.g + c.b > 30;
}

} // namespace

TEST(BundleRender, TheSkinnedFishDiffersWhereItsTailIsBetweenTwoClipTimes) {
    Offscreen off(320, 240);
    auto bundle = bundleOf(tools::sampleBundle("varnelar_tidegrid", tools::SampleModel::Fish, 1),
                           "varnelar_tidegrid");
    ASSERT_TRUE(bundle);
    SceneObject* t = bundle->loadTemplate("varnelar_tidegrid");
    ASSERT_TRUE(t);
    SceneObject& fish = copyObject(*t);
    auto* animator = fish.findInTree<Animator>();
    ASSERT_TRUE(animator);
    animator->setEnabled(false); // posed by hand below
    // From above: screen right is +X, where the tail of this fish (facing -X) is.
    cameraAt({0, 0.2f, 0}, {0, -1, 0}, {0, 0, 1});
    SceneObject::create("Sun").add<Light>().transform().setRotation(
        math::lookRotation({0, -1, 0.2f}));

    auto shot = [&](float time) {
        EXPECT_TRUE(animator->poseAt("swim_straight", time));
        off.frame();
        std::vector<bool> mask;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x)
                mask.push_back(lit(off.pixel(x, y)));
        return mask;
    };
    const auto a = shot(0.2f), b = shot(0.6f); // half a wag apart
    int head = 0, tail = 0, fishPixels = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * 320 + x;
            fishPixels += a[i];
            if (a[i] != b[i]) (x < 160 ? head : tail)++;
        }
    EXPECT_GT(fishPixels, 2000) << "the fish is in view";
    EXPECT_GT(tail, 300);
    EXPECT_GT(tail, head * 4) << "the tail swings, the head hardly moves";
}

TEST(BundleRender, AGltfFrontFaceIsSeenFromTheFrontOnly) {
    Offscreen off(160, 120);
    bundletest::Glb g;
    g.model.nodes[0].scale = {3, 3, 3};
    tinygltf::Material single;
    single.pbrMetallicRoughness.baseColorFactor = {1, 0, 0, 1};
    single.emissiveFactor = {1, 0, 0}; // saturates: the colour is known whatever the light
    g.model.materials.push_back(single);
    g.model.meshes[0].primitives[0].material = 0;
    auto bundle = bundleOf(g.bytes(), "box");
    ASSERT_TRUE(bundle);
    SceneObject& box = copyObject(*bundle->loadTemplate("box"));
    // glTF's front is +Z; so is the engine's, after mirroring X.
    Camera& cam = cameraAt({-1, 1, 5}, {0, 0, -1});
    off.frame();
    const int front = off.count(off.whole(), [](Rgba8 c) { return c.r > 200; });
    cam.transform().setPosition({-1, 1, -5});
    cam.transform().setRotation(math::lookRotation({0, 0, 1}));
    off.frame();
    const int back = off.count(off.whole(), [](Rgba8 c) { return c.r > 200; });
    EXPECT_GT(front, 500);
    EXPECT_EQ(back, 0);
    // The corner at glTF (1, 0, 0) is the model's left, at the engine's -X: seen from the
    // front, on the right of the picture.
    cam.transform().setPosition({0, 0, 5});
    cam.transform().setRotation(math::lookRotation({0, 0, -1}));
    off.frame();
    const vec3 corner = cam.worldToScreenPoint(box.transform().transformPoint({-0.95f, 0.02f, 0}));
    EXPECT_GT(corner.x, 80);
    EXPECT_GT(off.pixel(int(corner.x), int(corner.y)).r, 200);
}

TEST(BundleRender, AnAsyncLoadUploadsToTheGpuOverSeveralFramesBeforeItIsDone) {
    Offscreen off(64, 48);
    auto bundle = bundleOf(tools::sampleBundle("varnelar_tidegrid", tools::SampleModel::Fish, 1),
                           "varnelar_tidegrid");
    ASSERT_TRUE(bundle);
    Bundle::setFrameBudget(0, 0); // one upload per frame
    auto load = bundle->loadTemplateAsync("varnelar_tidegrid");
    int uploading = 0;
    float last = 0;
    for (int frame = 0; frame < 2'000'000 && !load->isDone(); ++frame) {
        off.runtime.step();
        EXPECT_GE(load->progress(), last);
        last = load->progress();
        if (last >= 0.5f && !load->isDone()) ++uploading;
    }
    Bundle::setFrameBudget(4, 256 * 1024);
    ASSERT_TRUE(load->object()) << load->error();
    // Four meshes and four pictures: a frame each, the last one finishing the load.
    EXPECT_GE(uploading, 7);
    for (auto* view : load->object()->findAllInTree<MeshView>(true)) {
        EXPECT_TRUE(view->mesh()->gpuSlot()) << view->mesh()->name() << " is on the GPU already";
        for (auto& m : view->commonMaterials())
            if (auto t = m->mainTexture()) {
                EXPECT_TRUE(t->gpuSlot()) << t->name();
            }
    }
    while (Bundle::decoding() > 0)
        off.runtime.step();
}
