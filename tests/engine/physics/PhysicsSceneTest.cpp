/*
 * Checks how scene objects, their colliders and bodies, and the static Physics queries stay in
 * step with each other. Each test builds its own runtime on a hand-driven clock, creates objects
 * and advances whole frames, so positions can be compared with values worked out by hand.
 * Transforms are the meeting point: the simulation writes them for dynamic bodies, and scripts
 * write them to teleport bodies or move static colliders. Gravity is set through a static call, so
 * a test that changes it puts it back.
 */
#include "engine/core/Runtime.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Physics.h"
#include "engine/physics/PhysicsBody.h"

#include <gtest/gtest.h>

using namespace engine;

namespace {

// Frames of 0.02 s: exactly one physics step each.
std::unique_ptr<Runtime> makeRuntime(double delta = 0.02) {
    // The clock moves on by `delta` per frame whatever the real time, which makes runs repeatable.
    auto rt = std::make_unique<Runtime>(std::make_unique<ManualClock>(delta));
    rt->scenes().registerScene("Empty", 0, [](Scene&) {});
    rt->scenes().loadSceneNow(0);
    return rt;
}

// A 10 x 1 x 10 floor from a unit box scaled by its Transform; top face at y = 0.
SceneObject& floorObject() {
    auto& o = SceneObject::create("floor");
    o.transform().setPosition({0, -0.5f, 0});
    o.transform().setLocalScale({10, 1, 10});
    o.add<Collider>();
    return o;
}

// The position is set before the collider and body are added. The radius is in local units and is
// multiplied by the object's scale.
SceneObject& ball(vec3 at, float radius = 0.5f) {
    auto& o = SceneObject::create("ball");
    o.transform().setPosition(at);
    o.add<Collider>().setSphere(radius);
    o.add<PhysicsBody>();
    return o;
}

// Turns seconds into frames, for the default delta only: 0.5 s gives 25. Rounding matters because
// 0.02f is not exact, and a quotient just below a whole number would lose a frame if truncated.
int seconds(float s) {
    return int(std::lround(s / 0.02f));
}

// Drives its body from onPhysicsStep, as steering code does.
class Pusher : public BehaviourComponent<Pusher> {
public:
    vec3 velocity{1, 0, 0};
    int steps = 0;

protected:
    void onPhysicsStep() override {
        ++steps;
        // Set anew in every step, so whatever a step does to the velocity does not add up.
        get<PhysicsBody>()->setVelocity(velocity);
    }
};

} // namespace

TEST(PhysicsScene, ABallObjectFallsOntoAFloorObjectAndItsTransformFollows) {
    auto rt = makeRuntime();
    floorObject();
    auto& b = ball({0, 3, 0});
    EXPECT_EQ(Physics::worldCount(), 1);
    rt->step(15);
    // Each step changes the velocity first and then moves by it, so after n steps the drop is g *
    // dt * dt * n(n + 1) / 2. For 15 steps that sum is 120 and the drop about 0.471, leaving y
    // near 2.529.
    EXPECT_NEAR(b.transform().position().y, 3 - 9.81f * 0.02f * 0.02f * 120, 1e-4f);
    rt->step(seconds(2));
    // At rest the centre lies one radius above the floor's top face at 0.
    EXPECT_NEAR(b.transform().position().y, 0.5f, 0.02f);
    EXPECT_NEAR(math::magnitude(b.get<PhysicsBody>()->velocity()), 0, 0.05f);
    rt->step(seconds(3));
    EXPECT_TRUE(b.get<PhysicsBody>()->isSleeping()) << "a body nobody drives may sleep";
}

TEST(PhysicsScene, PhysicsStepsRunAfterTheComponentsPhysicsHooksAtTheFixedRate) {
    auto rt = makeRuntime(0.05); // two or three fixed steps of 0.02 s per frame
    auto& o = SceneObject::create("driven");
    o.add<Collider>().setSphere(0.5f);
    o.add<PhysicsBody>().setUseGravity(false);
    auto& p = o.add<Pusher>();
    // The first frame holds 0.05 s: two steps, with 0.01 s carried over. The second then has 0.06
    // s and takes three.
    rt->step(); // beforeFirstFrame runs in this frame, its steps already count
    rt->step(9);
    EXPECT_EQ(p.steps, 25) << "0.5 s of frames at 0.02 s per step";
    // Holds only if the hook runs before the step it belongs to; otherwise the first step would
    // move nothing.
    EXPECT_NEAR(o.transform().position().x, 25 * 0.02f, 1e-5f)
        << "each step moves by the velocity set in that step's hook";
}

TEST(PhysicsScene, AScriptMovingABodysObjectTeleportsTheBody) {
    auto rt = makeRuntime();
    floorObject();
    auto& b = ball({0, 5, 0});
    rt->step(seconds(0.5f));
    vec3 v = b.get<PhysicsBody>()->velocity();
    // 25 steps of 0.1962 give about -4.9. The ball has fallen some 1.28 by then and is still clear
    // of the floor.
    EXPECT_LT(v.y, -4);
    b.transform().setPosition({3, 8, -2});
    EXPECT_EQ(Physics::rayCast({3, 20, -2}, {0, -1, 0})->object.get(), &b)
        << "a ray cast sees the moved object before any step";
    rt->step();
    vec3 p = b.transform().position();
    EXPECT_NEAR(p.x, 3, 1e-4f);
    EXPECT_NEAR(p.z, -2, 1e-4f);
    // One step from the new place: the old velocity of about -4.905 grows to -5.101 and moves the
    // ball by 0.102, to about 7.898. A velocity reset by the teleport would leave it near 7.996.
    EXPECT_NEAR(p.y, 8 + (v.y - 9.81f * 0.02f) * 0.02f, 1e-3f) << "velocity kept";

    // Rotations written by a script go to the body too.
    b.transform().setRotation(math::euler(0, 45, 0));
    rt->step();
    EXPECT_NEAR(math::angle(b.transform().rotation(), math::euler(0, 45, 0)), 0, 0.5f);

    // A static collider moved by a script is found at its new place.
    auto& wall = SceneObject::create("wall");
    wall.add<Collider>();
    // Beyond the floor, which ends at x = -5, so the downward rays here can meet only the wall.
    wall.transform().setPosition({-6, 0, 0});
    EXPECT_EQ(Physics::rayCast({-6, 5, 0}, {0, -1, 0})->object.get(), &wall);
    wall.transform().setPosition({-8, 0, 0});
    // The wall now spans x from -8.5 to -7.5, and the ray at x = -6 passes it by.
    EXPECT_EQ(Physics::rayCast({-6, 5, 0}, {0, -1, 0}, {.maxDistance = 6}), std::nullopt);
}

TEST(PhysicsScene, KinematicObjectsMovedByScriptsPushDynamicBalls) {
    auto rt = makeRuntime();
    floorObject();
    auto& paddle = SceneObject::create("paddle");
    paddle.add<Collider>().setBox({0.5f, 1, 2});
    paddle.add<PhysicsBody>().setKinematic(true);
    paddle.transform().setPosition({-2, 0.5f, 0});
    auto& b = ball({0, 0.5f, 0});
    for (int i = 1; i <= 50; ++i) {
        // 0.06 per frame, or 3 m/s, from x = -2 to x = 1. The front face is 0.25 ahead of the
        // centre and reaches the ball's edge at -0.5 around frame 21.
        paddle.transform().setPosition({-2 + 0.06f * i, 0.5f, 0});
        rt->step();
    }
    EXPECT_NEAR(paddle.transform().position().x, 1, 1e-5f) << "never moved by the simulation";
    EXPECT_NEAR(paddle.transform().position().y, 0.5f, 1e-6f);
    // The paddle's face ends at 1.25, so a ball that was pushed has its centre well past 1.2, and
    // one that was not stays near 0.
    EXPECT_GT(b.transform().position().x, 1.2f);
}

TEST(PhysicsScene, ChildCollidersBelongToTheBodyAboveAndHitsNameThem) {
    auto rt = makeRuntime();
    auto& fish = SceneObject::create("fish");
    fish.transform().setPosition({0, 2, 0});
    fish.transform().setRotation(math::euler(0, 90, 0));
    auto& body = fish.add<PhysicsBody>();
    body.setUseGravity(false);
    fish.add<Collider>().setSphere(0.5f);
    auto& head = SceneObject::create("head", fish.transform());
    head.transform().setLocalPosition({0, 0, 1}); // forward: world +X after the turn
    auto& mouth = head.add<Collider>();
    mouth.setBox({0.4f, 0.4f, 0.4f});
    // The head is at world x = 1 and the centre adds 0.5 along its forward axis, so the box sits
    // around (1.5, 2, 0).
    mouth.setCenter({0, 0, 0.5f});
    head.setLayer(5);

    auto hit = Physics::rayCast({1.5f, 10, 0}, {0, -1, 0});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->collider.get(), &mouth);
    EXPECT_EQ(hit->object.get(), &head);
    EXPECT_EQ(hit->body.get(), &body);
    // setBox takes full sizes: 0.4 high around y = 2 puts the top at 2.2, which is 7.8 below the
    // ray's start.
    EXPECT_NEAR(hit->distance, 10 - 2.2f, 1e-3f);
    EXPECT_EQ(mouth.body(), &body);

    auto all = Physics::rayCastAll({-5, 2, 0}, {1, 0, 0});
    ASSERT_EQ(all.size(), 2u);
    // Results come nearest first: the sphere's surface is at x = -0.5 and the box begins at x =
    // 1.3.
    EXPECT_EQ(all[0].object.get(), &fish);
    EXPECT_EQ(all[1].object.get(), &head);
    // The mask has every bit but 5, the head's layer, so only the fish's own sphere is left.
    EXPECT_EQ(Physics::rayCastAll({-5, 2, 0}, {1, 0, 0}, {.layerMask = ~(1 << 5)}).size(), 1u)
        << "the object's layer counts";

    // Moving with the body: the child collider comes along.
    body.setVelocity({0, 0, 2});
    rt->step(seconds(1));
    // One second at 2 m/s has carried the whole fish to z = 2, so the ray is moved by the same
    // amount.
    hit = Physics::rayCast({1.5f, 10, 2}, {0, -1, 0});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->collider.get(), &mouth);

    // Without its body the fish's colliders are static where they are.
    body.setEnabled(false);
    // Disabling takes effect at once, without a step, and the collider remains in the world for
    // queries.
    EXPECT_EQ(mouth.body(), nullptr);
    rt->step(seconds(0.5f));
    EXPECT_NEAR(fish.transform().position().z, 2, 1e-3f);
    EXPECT_EQ(Physics::rayCast({1.5f, 10, 2}, {0, -1, 0})->collider.get(), &mouth);
    body.setEnabled(true);
    EXPECT_NEAR(body.velocity().z, 2, 1e-4f) << "velocity kept while it was off";
    rt->step(seconds(0.5f));
    // Another 25 steps at the kept 2 m/s add 1 to z.
    EXPECT_NEAR(fish.transform().position().z, 3, 1e-3f);
}

TEST(PhysicsScene, TriggerCollidersRaiseEnterStayAndExitOnBothSides) {
    auto rt = makeRuntime();
    auto& zone = SceneObject::create("water");
    zone.transform().setPosition({0, 2, 0});
    zone.transform().setLocalScale({4, 1, 4});
    auto& water = zone.add<Collider>();
    water.setOverlapOnly(true);
    auto& b = ball({0, 4, 0}, 0.25f);
    auto& ballCollider = *b.get<Collider>();
    std::vector<std::string> seen;
    water.overlapBegan.add([&](Collider& c) { seen.push_back("water enter " + c.name()); });
    water.overlapContinues.add([&](Collider&) {
        // Stays are raised repeatedly during the overlap; a run of them is recorded once, so the
        // expected list does not depend on how many steps the ball takes to pass. An enter always
        // comes first, so `seen` is not empty here.
        if (seen.back() != "water stay") seen.push_back("water stay");
    });
    water.overlapEnded.add([&](Collider& c) { seen.push_back("water exit " + c.name()); });
    ballCollider.overlapBegan.add([&](Collider& c) { seen.push_back("ball enter " + c.name()); });
    rt->step(seconds(2));
    EXPECT_EQ(seen, (std::vector<std::string>{"water enter ball", "ball enter water", "water stay",
                                              "water exit ball"}));
    // With no floor in this test the ball falls freely, about 19.8 in two seconds.
    EXPECT_LT(b.transform().position().y, -5) << "the trigger stopped nothing";

    // A handler that destroys what entered: no exit, no fault.
    Ref<SceneObject> food(ball({0, 4, 0}, 0.25f));
    int exits = 0;
    water.overlapBegan.clear();
    water.overlapEnded.clear();
    // Destroys the object from inside the event that reports it, while the physics events are
    // still being delivered.
    water.overlapBegan.add([&](Collider& c) { destroy(c.sceneObject()); });
    water.overlapEnded.add([&](Collider&) { ++exits; });
    rt->step(seconds(2));
    EXPECT_FALSE(food) << "destroyed on entering";
    EXPECT_EQ(exits, 0);
}

TEST(PhysicsScene, CopiesOfATemplateGetTheirOwnBodiesAndFollowTheirScale) {
    auto rt = makeRuntime();
    floorObject();
    auto& tmpl = ball({0, 0, 0});
    tmpl.setActive(false);
    std::vector<SceneObject*> items;
    for (int i = 0; i < 3; ++i) {
        SceneObject& copy = copyObject(tmpl);
        copy.transform().setPosition({float(i) - 1, 2, 0});
        // Place and scale are set before activation, so the copy enters the simulation with its
        // final size.
        copy.transform().setLocalScale(vec3(0.13f));
        copy.setActive(true);
        items.push_back(&copy);
    }
    rt->step(seconds(2));
    // The middle copy comes down right where the template stands. Were the template's 0.5 sphere
    // active, that copy would not come to rest at 0.065.
    for (SceneObject* o : items)
        EXPECT_NEAR(o->transform().position().y, 0.5f * 0.13f, 0.02f) << "a 0.065 radius ball";
    EXPECT_EQ(tmpl.transform().position(), vec3(0)) << "the inactive template takes no part";

    // Shrinking while resting: the sphere shrinks with it and the ball settles lower.
    items[0]->transform().setLocalScale(vec3(0.05f));
    rt->step(seconds(1));
    // 0.5 * 0.05 gives a radius of 0.025. A sphere that kept its old size would stay at 0.065,
    // outside the tolerance.
    EXPECT_NEAR(items[0]->transform().position().y, 0.025f, 0.01f);
}

TEST(PhysicsScene, WorldsLiveWhileTheirSceneHasCollidersAndEndWithTheRuntime) {
    {
        auto rt = makeRuntime();
        EXPECT_EQ(Physics::worldCount(), 0);
        auto& b = ball({0, 0, 0});
        EXPECT_EQ(Physics::worldCount(), 1);
        destroy(b);
        // The world is looked at only after a frame, once the destroyed ball's collider is gone.
        rt->step();
        EXPECT_EQ(Physics::worldCount(), 0);
        ball({0, 0, 0});
        rt->step();
        EXPECT_EQ(Physics::worldCount(), 1);
    }
    EXPECT_EQ(Physics::worldCount(), 0);
    // With no runtime alive a ray cast simply finds nothing.
    EXPECT_FALSE(Physics::rayCast({0, 5, 0}, {0, -1, 0}));
    auto rt = makeRuntime();
    auto& b = ball({0, 1, 0});
    rt->step(5);
    EXPECT_LT(b.transform().position().y, 1) << "a new runtime steps its own world";
}

TEST(PhysicsScene, GravityAppliesToEveryWorld) {
    auto rt = makeRuntime();
    auto& b = ball({0, 0, 0});
    // Zero gravity leaves the ball exactly where it was, so the later movement comes from the new
    // vector alone.
    Physics::setGravity({0, 0, 0});
    rt->step(10);
    EXPECT_EQ(b.transform().position(), vec3(0));
    Physics::setGravity({0, 0, 9.81f}); // towards +Z
    rt->step(10);
    // Ten steps give 9.81 * 0.0004 * 55, about 0.216, so a live body follows the change.
    EXPECT_GT(b.transform().position().z, 0.1f);
    // Restores the usual downward gravity for later tests. The checks above are EXPECTs, which do
    // not end the test when they fail, so this line is still reached.
    Physics::setGravity({0, -9.81f, 0});
}
