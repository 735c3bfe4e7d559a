// The gaze pointer: what it looks at is tinted, once, and gets its own look back after.
#include "app/viewer/PlayerRayCasting.h"
#include "engine/core/Runtime.h"
#include "engine/physics/Collider.h"

#include <gtest/gtest.h>

using namespace varnelar;
using engine::SceneObject;

namespace {

// Steps a gaze ray over unit boxes and checks which renderer carries the highlight material. The
// eye stays unrotated and is slid sideways along x, so its forward ray meets a box only when both
// share about the same x. Each frame may move the highlight, and the box that loses it must get
// back the very material it had before.
struct Gaze : ::testing::Test {
    engine::Runtime rt{std::make_unique<engine::ManualClock>()};
    PlayerRayCasting* gaze = nullptr;

    Gaze() {
        gaze = &SceneObject::create("Eye").add<PlayerRayCasting>();
        // The boxes sit at z = 5, well within this length; a test sets it to 0 to switch hits off.
        gaze->distanceToSee = 10;
    }
    // A unit box at x on the gaze's forward line (z = 5), with or without a renderer.
    engine::MeshView* target(const char* name, float x, bool withRenderer = true) {
        auto& o = SceneObject::create(name);
        o.transform().setPosition({x, 0, 5});
        o.add<engine::Collider>();
        if (!withRenderer) return nullptr;
        auto& view = o.add<engine::MeshView>();
        view.setCommonMaterial(engine::Material::create(name));
        return &view;
    }
    void lookAt(float x) { gaze->transform().setPosition({x, 0, 0}); }
};

} // namespace

TEST_F(Gaze, TintsWhatItSeesOnceAndGivesItBackWhenItLooksAway) {
    auto* a = target("A", 0);
    auto* b = target("B", 3);
    // Kept as pointers, because the checks compare identity: an equal-looking copy would not count
    // as giving the material back.
    const auto aLook = a->commonMaterial(), bLook = b->commonMaterial();
    rt.step();
    EXPECT_EQ(gaze->rend.get(), a);
    EXPECT_EQ(a->commonMaterial()->color(), (engine::Color{0, 1, 0, 1}));
    const auto highlight = gaze->tempMaterial;
    // Five more frames on the same box must not create a new highlight or store the highlight as
    // the original.
    rt.step(5);
    EXPECT_EQ(gaze->tempMaterial, highlight) << "made once while it keeps looking";

    lookAt(3);
    rt.step();
    EXPECT_EQ(a->commonMaterial(), aLook) << "A has its own material back";
    EXPECT_EQ(gaze->rend.get(), b);
    EXPECT_EQ(gaze->originalMaterial, bLook);

    // No box is near x = 20, so this is a plain miss, which clears the highlight.
    lookAt(20);
    rt.step();
    EXPECT_EQ(b->commonMaterial(), bLook);
    EXPECT_FALSE(gaze->rend);
}

TEST_F(Gaze, ObjectsWithoutARendererAndAZeroLengthKeepTheHighlight) {
    auto* a = target("A", 0);
    target("Bare", 3, false);
    rt.step();
    ASSERT_EQ(gaze->rend.get(), a);
    // The bare box is a hit without a renderer, which differs from a miss: the highlight on A
    // stays.
    lookAt(3);
    rt.step();
    EXPECT_EQ(gaze->rend.get(), a) << "a hit without a renderer leaves the highlight";

    gaze->distanceToSee = 0;
    lookAt(0);
    rt.step();
    EXPECT_FALSE(gaze->rend) << "no length, no hit";
    EXPECT_EQ(a->commonMaterial()->name(), "A");
}
