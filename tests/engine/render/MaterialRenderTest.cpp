// Lit materials, alpha modes and skinning, drawn off-screen through EGL and read back.
#include "Offscreen.h"

#include "engine/core/SceneObject.h"
#include "engine/render/Camera.h"
#include "engine/render/Light.h"
#include "engine/render/MeshView.h"
#include "engine/render/SkinnedMeshView.h"

#include <gtest/gtest.h>

using namespace engine;
using testing_support::Offscreen;

namespace {

Camera& camera() {
    auto& o = SceneObject::create("Camera");
    o.transform().setPosition({0, 0, -5});
    auto& cam = o.add<Camera>();
    cam.setBackgroundColor(Color::black());
    return cam;
}

std::shared_ptr<Material> flat(Color color, AlphaMode mode = AlphaMode::Opaque) {
    auto m = Material::create("Flat");
    m->setColor(color);
    m->setAlphaMode(mode);
    return m;
}

MeshView& quad(vec3 at, std::shared_ptr<Material> material, float size = 2) {
    auto& o = SceneObject::create("Quad");
    o.transform().setPosition(at);
    o.transform().setLocalScale(vec3(size));
    auto& view = o.add<MeshView>();
    view.setMesh(Mesh::quad());
    view.setCommonMaterial(std::move(material));
    return view;
}

} // namespace

TEST(MaterialRender, BlendedPartsShowWhatIsBehindThemAndDrawFarthestFirst) {
    Offscreen off;
    camera();
    // Made nearest first, so that only sorting gets the order right.
    quad({0, 0, -1}, flat(Color(0, 1, 0, 0.5f), AlphaMode::Blend), 1);
    quad({0, 0, 0}, flat(Color(0, 0, 1, 0.5f), AlphaMode::Blend), 3);
    quad({0, 0, 1}, flat(Color::red()), 4);
    off.frame();
    // Centre: green over blue over red = (0.25, 0.5, 0.25).
    const Rgba8 centre = off.pixel(160, 120);
    EXPECT_NEAR(centre.r, 64, 3);
    EXPECT_NEAR(centre.g, 128, 3);
    EXPECT_NEAR(centre.b, 64, 3);
    // Beside the small quad: blue over red.
    const Rgba8 side = off.pixel(160 + 40, 120);
    EXPECT_NEAR(side.r, 128, 3);
    EXPECT_NEAR(side.g, 0, 3);
    EXPECT_NEAR(side.b, 128, 3);
}

TEST(MaterialRender, MaskDropsWhatIsBelowTheCutoffAndOpaqueIgnoresAlpha) {
    Offscreen off;
    camera();
    auto picture = Texture::create(2, 1, PixelFormat::RGBA32, false);
    picture->setFilterMode(Filter::Point);
    picture->setPixel(0, 0, Color(1, 1, 1, 0.2f)); // left: below the cutoff
    picture->setPixel(1, 0, Color(1, 1, 1, 0.8f));
    picture->apply();
    struct Case {
        AlphaMode mode;
        Shading shading;
        Rgba8 left, right;
    } cases[] = {
        {AlphaMode::Mask, Shading::Unlit, {0, 0, 255, 255}, {204, 204, 255, 255}},
        {AlphaMode::Opaque, Shading::MetallicRoughness, {255, 255, 255, 255}, {255, 255, 255, 255}},
    };
    quad({0, 0, 1}, flat(Color::blue()), 4);
    auto material = flat(Color::white());
    material->setMainTexture(picture);
    material->setEmission(vec3(1)); // lit, but emission saturates it: the colour is known
    auto& front = quad({0, 0, 0}, material, 2);
    for (auto& c : cases) {
        material->setAlphaMode(c.mode);
        material->setShading(c.shading);
        front.setCommonMaterial(material);
        off.frame();
        // Left half of the quad (the engine's +X is to the right on screen).
        EXPECT_TRUE(Offscreen::near(off.pixel(140, 120), c.left, 4)) << int(c.mode);
        EXPECT_TRUE(Offscreen::near(off.pixel(180, 120), c.right, 4)) << int(c.mode);
    }
}

TEST(MaterialRender, LitMaterialsFollowTheLightAndAddTheirEmission) {
    Offscreen off;
    camera();
    auto material = flat(Color(0.6f, 0.6f, 0.6f));
    material->setShading(Shading::MetallicRoughness);
    material->setRoughness(0.8f);
    quad({0, 0, 0}, material);
    auto& sun = SceneObject::create("Sun").add<Light>();
    auto brightness = [&] {
        off.frame();
        const Rgba8 c = off.pixel(160, 120);
        return c.r + c.g + c.b;
    };
    sun.transform().setRotation(math::lookRotation({0, 0, 1})); // from behind the camera
    const int facing = brightness();
    sun.transform().setRotation(math::lookRotation({0, 0, -1})); // from behind the quad
    const int behind = brightness();
    material->setEmission(vec3(0.3f, 0, 0));
    const int glowing = brightness();
    sun.setColor(Color::black());
    material->setEmission(vec3(0));
    const int dark = brightness();

    EXPECT_GT(facing, behind + 150);
    EXPECT_NEAR(behind, dark, 3) << "lit from behind, only the ambient part remains";
    EXPECT_GT(dark, 100);
    EXPECT_NEAR(glowing - behind, 3 * 0 + 77, 4) << "emission adds 0.3 of red";
}

TEST(MaterialRender, SingleSidedFacesVanishFromBehindDoubleSidedOnesDoNot) {
    Offscreen off;
    Camera& cam = camera();
    cam.transform().setPosition({0, 0, 5});
    cam.transform().setRotation(math::lookRotation({0, 0, -1}));
    auto material = flat(Color::red());
    quad({0, 0, 0}, material);
    off.frame();
    EXPECT_EQ(off.pixel(160, 120), (Rgba8{0, 0, 0, 255}));
    material->setDoubleSided(true);
    off.frame();
    EXPECT_EQ(off.pixel(160, 120), (Rgba8{255, 0, 0, 255}));
}

TEST(MaterialRender, SkinnedVerticesFollowTheirJoints) {
    Offscreen off;
    camera();
    // A strip of two quads: the left column of vertices on joint 0, the middle split, the
    // right on joint 1.
    std::vector<vec3> v;
    std::vector<glm::uvec4> joints;
    std::vector<vec4> weights;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            v.push_back({x - 1.0f, y - 0.5f, 0});
            joints.push_back({0, 1, 0, 0});
            weights.push_back(x == 0   ? vec4(1, 0, 0, 0)
                              : x == 1 ? vec4(0.5f, 0.5f, 0, 0)
                                       : vec4(0, 1, 0, 0));
        }
    auto mesh = Mesh::fromArrays(v, {}, {}, {{0, 3, 4, 0, 4, 1, 1, 4, 5, 1, 5, 2}});
    ASSERT_TRUE(mesh);
    ASSERT_TRUE(mesh->setBoneWeights(joints, weights));
    mesh->computeNormals();

    auto& root = SceneObject::create("Rig");
    auto& a = SceneObject::create("a", root.transform());
    auto& b = SceneObject::create("b", root.transform());
    auto& skinned = SceneObject::create("Skin").add<SkinnedMeshView>();
    skinned.setMesh(mesh);
    skinned.setCommonMaterial(flat(Color::green()));
    ASSERT_TRUE(skinned.setJoints({&a, &b}, {glm::mat4(1), glm::mat4(1)}));
    // The view's own transform does not move a skinned mesh.
    skinned.transform().setPosition({50, 0, 0});

    auto greenIn = [&](RectInt area) { return off.count(area, [](Rgba8 c) { return c.g > 200; }); };
    const RectInt upperRight{175, 150, 30, 30};
    off.frame();
    EXPECT_GT(greenIn({130, 110, 60, 20}), 1000);
    EXPECT_EQ(greenIn(upperRight), 0);

    b.transform().setPosition({0, 1.2f, 0}); // the right edge rises; the left stays
    off.frame();
    EXPECT_GT(greenIn(upperRight), 200);
    EXPECT_GT(greenIn({130, 110, 15, 20}), 250);

    // Joints that are gone leave their vertices at the bind pose.
    destroy(b);
    off.frame(2); // the destroy lands at the end of the first

    EXPECT_EQ(greenIn(upperRight), 0);
}
