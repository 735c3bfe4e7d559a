// Waypoint movers in their four modes, and the tap reactions: camera hotspot, action trigger,
// material swap.
#include "GameFixture.h"

#include "app/game/ChangeMaterial.h"
#include "app/game/ClickToMove.h"
#include "app/game/GotMyAction.h"
#include "app/game/MoveToTarget.h"
#include "app/viewer/SetCameraVR.h"
#include "engine/assets/Mesh.h"
#include "engine/render/MeshView.h"

using namespace game_test;
using varnelar::MoveToTarget;
using varnelar::MoveType;

namespace {

// Exposes the fields that only derived movers see.
struct Mover : MoveToTarget {
    // Tests read this after a run. ONCE ends at 4 with three waypoints and at 1 with none, so the
    // attempt that finds the list used up is counted as well.
    int next() const { return counter; }
};

// The waypoints are three corners of a square with 3-unit sides, and movers start on the fourth
// corner, the origin. Each leg in list order is thus 3 units, or 0.6 s at 5 units a second, and
// the way from the last waypoint back to the first is the diagonal, about 4.24 units.
struct Movers : Tank {
    std::vector<engine::Ref<SceneObject>> points;
    Movers() {
        for (vec3 p : {vec3{3, 0, 0}, vec3{3, 0, 3}, vec3{0, 0, 3}}) {
            auto& o = SceneObject::create("Waypoint");
            o.transform().setPosition(p);
            points.emplace_back(&o);
        }
    }
    // With `withPoints` false the component's waypoint list is left as created, which is how the
    // test without waypoints gets its empty list.
    Mover& mover(MoveType type, bool withPoints = true) {
        auto& m = SceneObject::create("Mover").add<Mover>();
        m._MoveType = type;
        if (withPoints) m._TargetsPoint = points;
        return m;
    }
    // A target outside the list, including no target at all, gives -1. `visits` records that value
    // too, so a mover that loses its target shows up in the result.
    int index(const engine::Ref<SceneObject>& target) const {
        for (std::size_t i = 0; i < points.size(); ++i)
            if (points[i] == target) return static_cast<int>(i);
        return -1;
    }
    // The waypoints targeted, in order, over `s` seconds.
    std::vector<int> visits(Mover& m, float s) {
        // An index is added only when it differs from the one before. Drawing the same waypoint
        // twice in a row therefore leaves one entry, and the first entry is the target held after
        // the first step.
        std::vector<int> out;
        for (int f = 0; f < static_cast<int>(s * 60); ++f) {
            rt.step();
            const int i = index(m._Target);
            if (out.empty() || out.back() != i) out.push_back(i);
        }
        return out;
    }
};

} // namespace

// Movers from the earlier sections stay in the scene and are stepped along with the later ones, so
// each section looks only at its own mover's target, counter and position.
TEST_F(Movers, EachModeChoosesItsNextWaypoint) {
    auto& seq = mover(MoveType::SEQUENTIAL_TARGET);
    // Three legs of 3 units at 5 units a second fill about 1.8 s, enough to see the wrap to index
    // 0. The 4.24 units back to that waypoint need some 0.85 s more, so a longer window would add
    // another entry.
    EXPECT_EQ(visits(seq, 1.8f), (std::vector<int>{0, 1, 2, 0}));

    auto& once = mover(MoveType::ONCE);
    EXPECT_EQ(visits(once, 5), (std::vector<int>{0, 1, 2}));
    EXPECT_FALSE(once.enabled()) << "it switched itself off after the last";
    // Unlike the exact-point mode below, this one counts as arrived near the waypoint, so the
    // check allows half a unit.
    EXPECT_LE(math::distance(once.transform().position(), {0, 0, 3}), 0.5f);
    EXPECT_EQ(once.next(), 4);

    auto& random = mover(MoveType::RANDOM_TARGET);
    const auto seen = visits(random, 6);
    // Six seconds are 30 units of travel, room for several legs even along the diagonal. The bound
    // stays at three because repeated draws of one waypoint are folded together.
    EXPECT_GE(seen.size(), 3u);
    for (int i : seen)
        EXPECT_GE(i, 0);
    EXPECT_EQ(random.next(), 0) << "random draws leave the counter alone";

    auto& exact = mover(MoveType::SEQUENTIAL_TARGET);
    rt.step();
    // The mover already has a sequential target from the step before, so the call has to replace
    // both target and mode. Index 1 is (3, 0, 3), reached in under a second, and the rest of the 2
    // s is spent standing there.
    exact.SetTargetToExactPoint(1);
    seconds(2);
    EXPECT_EQ(exact._MoveType, MoveType::MOVE_TO_EXACT_POINT);
    EXPECT_EQ(exact.transform().position(), vec3(3, 0, 3)) << "it lands exactly on the point";
    // On the point the direction to the target has zero length. A rotation worked out from it
    // could become NaN or snap elsewhere, so the facing is saved and compared after another
    // second.
    const auto facing = exact.transform().rotation();
    seconds(1);
    EXPECT_EQ(exact.transform().position(), vec3(3, 0, 3));
    EXPECT_TRUE(finite(exact.transform().rotation()));
    EXPECT_EQ(exact.transform().rotation(), facing) << "standing on the point keeps the facing";
}

// With an empty list the random and sequential modes stay enabled and leave the counter at 0,
// ready for waypoints given later. ONCE counts its single attempt, finds nothing left and disables
// itself.
TEST_F(Movers, WithoutWaypointsNothingMovesAndOnceSwitchesOff) {
    for (MoveType type : {MoveType::RANDOM_TARGET, MoveType::SEQUENTIAL_TARGET, MoveType::ONCE}) {
        auto& m = mover(type, false);
        seconds(0.5f);
        EXPECT_FALSE(m._Target);
        EXPECT_EQ(m.transform().position(), vec3(0));
        EXPECT_EQ(m.enabled(), type != MoveType::ONCE);
        EXPECT_EQ(m.next(), type == MoveType::ONCE ? 1 : 0);
    }
}

TEST_F(Movers, NotStartingImmediatelyWaitsForATargetAndTheFacingLagsThePath) {
    auto& idle = mover(MoveType::SEQUENTIAL_TARGET);
    idle._IsStartImmediately = false;
    seconds(0.5f);
    EXPECT_EQ(idle.transform().position(), vec3(0));
    idle.StartMove();
    seconds(0.2f);
    // 5 units a second straight along +X, turning at most 0.5 rad a second from +Z.
    EXPECT_NEAR(idle.transform().position().x, 1.0f, 0.1f);
    EXPECT_NEAR(idle.transform().position().z, 0, 1e-5f);
    // 0.5 rad a second for 0.2 s is 0.1 rad, about 5.7 degrees, while the path lies 90 degrees
    // from the starting direction. A facing that snapped to the path would miss this by far.
    EXPECT_NEAR(math::angle(idle.transform().forward(), {0, 0, 1}), 0.1f * 57.29578f, 1.5f);

    // No StartMove here: a target set beforehand is enough to set the mover going. The 3 units
    // take 0.6 s, so most of the 2 s tests that it stays.
    auto& given = mover(MoveType::MOVE_TO_EXACT_POINT);
    given._IsStartImmediately = false;
    given._Target = points[2];
    seconds(2);
    EXPECT_EQ(given.transform().position(), vec3(0, 0, 3)) << "the scene's target, and it stays";
}

TEST_F(Movers, TapsMoveTheCameraFireTheActionAndSwapTheMaterialForGood) {
    // Hotspot: the camera goes to the view point's grandparent.
    auto& camera = SceneObject::create("Camera").add<varnelar::CameraMovement>();
    auto& rig = SceneObject::create("Rig");
    rig.transform().setPosition({5, 1, -2});
    auto& anchor = SceneObject::create("Anchor", rig.transform());
    auto& view = SceneObject::create("View", anchor.transform());
    auto& hotspot = SceneObject::create("Hotspot").add<varnelar::ClickToMove>();
    hotspot.MoveTo = &view;

    // Shell: its own state machine gets the "action" trigger.
    Fish shell = fish({0, 0, 8});
    auto& action = shell.root->add<varnelar::GotMyAction>();
    // Set before the tap, so that the state machine already has the number when the trigger
    // arrives.
    shell.animator->setInteger("action_type", 2);

    // Coral: two materials; "action" 2 for one frame swaps the second.
    auto& coral = SceneObject::create("Coral");
    // A controller with one state and no transitions: it only carries the "action" number, so
    // nothing but the component under test can change the materials.
    auto c = std::make_shared<engine::StateGraph>();
    c->parameters = {{"action", engine::ParameterType::Int}};
    engine::AnimatorState still;
    still.name = "still";
    c->states = {still};
    auto& coralAnim = coral.add<engine::Animator>();
    coralAnim.setController(c);
    auto& view3d = coral.add<engine::MeshView>();
    view3d.setMesh(engine::Mesh::cube());
    auto a = engine::Material::create("A"), b = engine::Material::create("B"),
         glow = engine::Material::create("Glow");
    view3d.setCommonMaterials({a, b});
    auto& swap = coral.add<varnelar::ChangeMaterial>();
    swap.render = &view3d;
    swap.material2 = glow;
    rt.step();

    hotspot.onTap();
    EXPECT_EQ(camera.transform().position(), vec3(5, 1, -2));
    action.onTap();
    rt.step(2);
    EXPECT_EQ(shell.animator->currentState(), "eat") << "the trigger led into the action clip";

    // Half a second with "action" untouched shows that the swap waits for the value.
    seconds(0.5f);
    EXPECT_EQ(view3d.materials()[1]->name(), "B");
    coralAnim.setInteger("action", 2);
    rt.step();
    // Back to 0 after a single frame: the new material must outlast the value that brought it, and
    // the first slot must stay as it was.
    coralAnim.setInteger("action", 0);
    seconds(0.5f);
    EXPECT_EQ(view3d.materials()[1]->name(), "Glow");
    EXPECT_EQ(view3d.materials()[0]->name(), "A");
}
