// Panorama stations, damped following, facing the camera, distance swaps and going back.
#include "app/ar/ARCamObject.h"
#include "app/viewer/CreateAndAddObject.h"
#include "app/viewer/TwitchDampening.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/input/InputSystem.h"
#include "engine/input/ScriptedInput.h"
#include "engine/platform/ApplicationOverride.h"
#include "engine/render/Camera.h"
#include "engine/render/MeshView.h"
#include "engine/storage/Preferences.h"
#include "engine/storage/TempFolder.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace varnelar;
using engine::SceneObject;
using engine::vec3;
namespace math = engine::math;

namespace {

// Checks the objects around a panorama: choosing a station, creating and destroying its sphere,
// damped following, facing the camera, swapping by distance and returning to the first scene. The
// station fixture keeps preferences in a temporary folder, and its build() is called by the tests
// so that one can store a station name beforehand. The name then travels through the preferences
// to the station list, which dresses the sphere made by the owner. The remaining tests share a
// smaller fixture and mostly change a transform, step the runtime and read the result.
struct Stations : ::testing::Test {
    TempFolder dir;
    engine::ApplicationOverride as;
    engine::Runtime rt{std::make_unique<engine::ManualClock>()};
    CreateAndAddObject* owner = nullptr;
    GetNameStation* stations = nullptr;
    std::shared_ptr<engine::Material> templateLook = engine::Material::create("template");

    Stations() {
        // The folder has to be redirected before the preferences are reopened, or they would open
        // in the previous place.
        as.persistentDataFolder(dir.path());
        engine::Preferences::reopen();
    }
    // The destructor body runs before the members are destroyed, so the preferences are closed
    // while the temporary folder still exists.
    ~Stations() override { engine::Preferences::close(); }

    // The owner in a rig (owner → parent → rig); the sphere goes to the rig.
    void build() {
        auto& rig = SceneObject::create("Rig");
        auto& ownerObject = SceneObject::create(
            "Owner", SceneObject::create("Parent", rig.transform()).transform());
        // Inactive while it is assembled: enabling creates the sphere from dummy, so dummy must be
        // set before the owner is switched on.
        ownerObject.setActive(false);
        owner = &ownerObject.add<CreateAndAddObject>();
        auto& tmpl = SceneObject::create("Sphere");
        tmpl.add<engine::MeshView>().setCommonMaterial(templateLook);
        tmpl.setActive(false);
        owner->dummy = &tmpl;
        ownerObject.setActive(true);
        auto& viewer = SceneObject::create("Stations");
        stations = &viewer.add<GetNameStation>();
        // This works only after the owner was enabled above, since that is what fills _SphrereObj.
        stations->sphere = owner->_SphrereObj;
        // "Reef" is listed twice on purpose, at indices 0 and 2, so that a test can tell the first
        // match from the last.
        for (const char* name : {"Reef", "Deep", "Reef"})
            stations->materials.push_back(engine::Material::create(name));
        // Matched to the materials by index; the three different yaws show which entry was used.
        stations->stationSphereRotation = {{0, 10, 0}, {0, 20, 0}, {0, 30, 0}};
    }
    std::shared_ptr<engine::Material> look() const {
        return owner->SphrereObj()->get<engine::MeshView>()->commonMaterial();
    }
    float sphereYaw() const {
        return math::euler(owner->SphrereObj()->transform().localRotation()).y;
    }
};

} // namespace

TEST_F(Stations, TheStoredStationIsAppliedAndTheLastMatchWins) {
    // The name is stored before build(), so the station list finds it when it starts on the first
    // step.
    SceneObject::create("Picker").add<InstantMyStationName>().MyStation("Reef");
    EXPECT_EQ(engine::Preferences::getString("nameStation"), "Reef");
    build();
    EXPECT_EQ(owner->SphrereObj()->parent()->name(), "Rig");
    rt.step();
    EXPECT_EQ(stations->nameStation, "Reef");
    // Index 2 is the second "Reef", hence also the yaw of 30 and not the 10 of index 0.
    EXPECT_EQ(look(), stations->materials[2]);
    EXPECT_NEAR(sphereYaw(), 30, 1e-3f);
}

TEST_F(Stations, NoStoredOrAnUnknownStationChangesNothing) {
    build();
    // The preferences are empty here, so start-up finds no name and the sphere keeps the
    // template's material.
    rt.step();
    EXPECT_EQ(look(), templateLook);
    EXPECT_NEAR(sphereYaw(), 0, 1e-3f);
    stations->ChangeMyStation("Nowhere");
    EXPECT_EQ(look(), templateLook);
    EXPECT_NEAR(sphereYaw(), 0, 1e-3f);
}

TEST_F(Stations, ShortRotationListsWarnAndReadNothingPastTheirEnd) {
    build();
    // "Deep" is index 1: it still has a material but no longer a rotation. The material is
    // applied, the yaw stays 0, and one warning names both counts.
    stations->stationSphereRotation.resize(1);
    engine::LogCapture log;
    stations->ChangeMyStation("Deep");
    EXPECT_EQ(look(), stations->materials[1]);
    EXPECT_NEAR(sphereYaw(), 0, 1e-3f);
    ASSERT_EQ(log.warnings().size(), 1u);
    EXPECT_EQ(log.warnings()[0], "GetNameStation: 3 station materials but 1 rotations; stations "
                                 "without a rotation keep the sphere's angles");
}

TEST_F(Stations, OneSphereAtATimeAndDestroyClearsWhatThereIs) {
    build();
    // A Ref turns empty once its object is destroyed, so it serves both to compare identity and to
    // prove the destruction.
    const engine::Ref<SceneObject> first = owner->_SphrereObj;
    owner->sceneObject().setActive(false);
    owner->sceneObject().setActive(true);
    EXPECT_EQ(owner->_SphrereObj.get(), first.get()) << "enabled twice: still one sphere";

    owner->DestroyMyObject(); // no AR camera object yet
    // The step lets the destruction take effect before the reference is checked.
    rt.step();
    EXPECT_FALSE(first);
    auto& ar = SceneObject::create("AR").add<ARCamObject>();
    auto& view = SceneObject::create("ContentView");
    ar.ContentView = &view;
    // The sphere is already gone, and this call must still clear the AR content view: the two
    // parts do not depend on each other.
    owner->DestroyMyObject(); // no sphere now
    rt.step();
    EXPECT_FALSE(ar.ContentView);
    EXPECT_EQ(rt.scenes().find("ContentView"), nullptr);
}

namespace {
struct Behaviours : ::testing::Test {
    engine::Runtime rt{std::make_unique<engine::ManualClock>()};
    engine::ApplicationOverride as;
};
bool finite(const engine::Transform& t) {
    const auto q = t.rotation();
    const auto p = t.position();
    // One sum is enough for all seven numbers, because a NaN or an infinity in any of them makes
    // the total non-finite.
    return std::isfinite(q.x + q.y + q.z + q.w + p.x + p.y + p.z);
}
} // namespace

TEST_F(Behaviours, DampingKeepsThePositionAndDampsSmallTurnsMore) {
    // From 5 degrees up, a frame closes 1 - 0.05^(1/60), about 4.9% of the gap, so 5 degrees leave
    // about 4.76. At 2.5 degrees the damping is much stronger: 1 - 0.7625^(1/60), about 0.45%,
    // leaving about 2.49. A gap of 0 stays 0.
    const struct {
        float degrees;
        float closed; // share of the gap closed in one frame at 60 frames a second
    } cases[] = {{5, 1 - std::pow(0.05f, 1 / 60.0f)},
                 {10, 1 - std::pow(0.05f, 1 / 60.0f)},
                 {2.5f, 1 - std::pow(1 - 0.25f * 0.95f, 1 / 60.0f)},
                 {0, 0}};
    for (const auto& c : cases) {
        auto& parent = SceneObject::create("Parent");
        auto& follower = SceneObject::create("Follower", parent.transform());
        follower.transform().setLocalPosition({0, 1, 0});
        follower.add<TwitchDampening>();
        // A step with the parent still at rest, so that the follower starts without a gap.
        rt.step();
        parent.transform().setPosition({1, 2, 3});
        parent.transform().setRotation(math::euler(0, c.degrees, 0));
        rt.step();
        // The follower moves with its parent at once; only the rotation lags.
        EXPECT_EQ(follower.transform().localPosition(), vec3(0, 1, 0)) << c.degrees;
        // The local rotation is the part of the parent's turn not yet made up for, that is, the
        // remaining gap.
        const float left =
            2 * std::asin(std::abs(follower.transform().localRotation().y)) * 57.29578f;
        EXPECT_NEAR(left, c.degrees * (1 - c.closed), 0.01f) << c.degrees;
        if (c.degrees == 5) {
            // After this many frames the gap has all but vanished, which is where scaling by its
            // size could divide by zero.
            for (int i = 0; i < 1000; ++i)
                rt.step();
            EXPECT_TRUE(finite(follower.transform())) << "no NaN at rest";
        }
    }
}

TEST_F(Behaviours, FacesTheCameraWithTheDeviceCorrection) {
    auto& camObject = SceneObject::create("Camera");
    camObject.setTag("MainCamera");
    camObject.add<engine::Camera>();
    // A quarter turn about the vertical axis points the camera along +x, the direction the board's
    // forward must take.
    camObject.transform().setRotation(math::euler(0, 90, 0));
    auto& board = SceneObject::create("Board");
    board.add<LookAtCamera>();
    // The board is upside down only when platform and model both match; the second and third cases
    // each change one of the two.
    const struct {
        engine::Platform platform;
        const char* model;
        float up;
    } cases[] = {{engine::Platform::Android, "LGE Nexus 5X", -1},
                 {engine::Platform::IOS, "LGE Nexus 5X", 1},
                 {engine::Platform::Android, "Pixel 8", 1}};
    for (const auto& c : cases) {
        // The same board serves all cases, so the platform and model must be read again after
        // start-up.
        as.platform(c.platform).deviceModel(c.model);
        rt.step();
        EXPECT_NEAR(glm::distance(board.transform().forward(), vec3(1, 0, 0)), 0, 1e-4f);
        EXPECT_NEAR(board.transform().up().y, c.up, 1e-4f) << c.model;
    }
}

TEST_F(Behaviours, DistanceSwapShowsTheFirstChildFromExactlyPointEight) {
    auto& target = SceneObject::create("Target");
    // Order matters: the first child is the one shown at a distance, the second the one shown
    // close by.
    auto& far = SceneObject::create("Far", target.transform());
    auto& near = SceneObject::create("Near", target.transform());
    auto& me = SceneObject::create("Me").add<DIstanceCalculate>();
    me.other = &target;
    // Starts exactly on the boundary, which counts as far, then goes near and back out, so the
    // swap is seen in both directions.
    for (float d : {0.8f, 0.5f, 2.0f}) {
        target.transform().setPosition({0, 0, d});
        rt.step();
        EXPECT_FLOAT_EQ(me.dist, d);
        EXPECT_EQ(far.activeFlag(), d >= 0.8f) << d;
        EXPECT_EQ(near.activeFlag(), d < 0.8f) << d;
    }
}

TEST_F(Behaviours, ReturnGoesBackToTheFirstScene) {
    engine::InputSystem input;
    auto& script = input.addSource<engine::ScriptedInput>();
    input.attach(rt);
    rt.scenes().registerScene("First", 0, [](engine::Scene& s) { s.createObject("first"); });
    rt.scenes().registerScene(
        "Viewer", 1, [](engine::Scene& s) { s.createObject("keys").add<PlayerInputManager>(); });
    // Starting in scene 1 makes the final check meaningful: "First" can become active only through
    // the key.
    rt.scenes().loadSceneNow(1);
    rt.step();
    script.keyDown(engine::Key::Return).nextFrame().keyUp(engine::Key::Return);
    // Several steps, so that the key press is read and the scene change it asks for is completed.
    rt.step(3);
    EXPECT_EQ(rt.scenes().activeScene().name(), "First");
}
