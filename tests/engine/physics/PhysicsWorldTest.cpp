/*
 * Builds small physics scenes, advances them in fixed steps and compares the resulting poses,
 * velocities, events and ray hits with values worked out by hand. The helpers at the top describe
 * shapes, add a floor or a ball and step a world for a given time. Each test makes its own worlds,
 * so no state passes between tests. Within a test the order matters: a body is added before its
 * colliders, and trigger events are read after a step and before the next one.
 */
#include "engine/physics/PhysicsWorld.h"
#include "engine/core/Log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace engine;

namespace {

// 50 steps a second. Many expected values below are worked out from this step, so changing it
// shifts fall distances and moves per step.
constexpr float Dt = 0.02f;

// The size holds full edge lengths: height 1 centred at y = -0.5 puts the top face at y = 0. The
// pose is relative to the body the collider is added to, or to the world for BodyId::None.
ColliderDesc box(vec3 size, vec3 position = vec3(0), quat rotation = math::Identity) {
    ColliderDesc d;
    d.shape.kind = ShapeKind::Box;
    d.shape.size = size;
    d.pose = {position, rotation};
    return d;
}

ColliderDesc sphere(float radius, vec3 position = vec3(0)) {
    ColliderDesc d;
    d.shape.kind = ShapeKind::Sphere;
    d.shape.radius = radius;
    d.pose.position = position;
    return d;
}

// A 10 x 1 x 10 static floor whose top face is y = 0.
ColliderId addFloor(PhysicsWorld& w) {
    return w.addCollider(BodyId::None, box({10, 1, 10}, {0, -0.5f, 0}));
}

// The sphere sits at the body's origin, so the body's position is the ball's centre, and a ball
// resting on a floor at y = 0 reads y = radius.
BodyId addBall(PhysicsWorld& w, vec3 at, BodySettings s = {}, float radius = 0.5f) {
    BodyId b = w.addBody(s, {at, math::Identity});
    w.addCollider(b, sphere(radius));
    return b;
}

void run(PhysicsWorld& w, float seconds) {
    // Rounds instead of truncating, because the float division can land just under a whole number
    // and would then lose a step. 0.5 seconds gives 25 steps.
    for (int i = 0, n = int(std::lround(seconds / Dt)); i < n; ++i)
        w.step(Dt);
}

// Without gravity and angular drag, a velocity or spin set by a test is not altered by either, so
// expected values stay simple products of speed and time.
BodySettings floating() {
    BodySettings s;
    s.useGravity = false;
    s.angularDrag = 0;
    return s;
}

// The tolerance applies to each component by itself, not to the distance between the points.
void expectNear(vec3 a, vec3 b, float tol) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

} // namespace

TEST(PhysicsWorld, DroppedBallFallsWithFixedStepsAndComesToRestOnTheFloor) {
    PhysicsWorld w;
    addFloor(w);
    BodyId ball = addBall(w, {0, 3, 0});
    // Semi-implicit steps: after n steps the ball has fallen g * dt^2 * n(n+1)/2.
    run(w, 15 * Dt);
    // With n = 15 the sum is 15 * 16 / 2 = 120, a fall of about 0.471. The continuous formula g *
    // t^2 / 2 gives about 0.441, so the tight tolerance also pins down the order in which a step
    // updates velocity and position.
    EXPECT_NEAR(w.pose(ball).position.y, 3 - 9.81f * Dt * Dt * 120, 1e-4f);
    run(w, 3);
    EXPECT_NEAR(w.pose(ball).position.y, 0.5f, 0.02f) << "resting on the floor's top face";
    EXPECT_NEAR(math::magnitude(w.velocity(ball)), 0, 0.05f);
}

// Small, fast bodies stop on what they meet, even where one step of their motion is longer
// than the collider they hit is thick (a food item thrown into a tank, a ball onto a shelf).
TEST(PhysicsWorld, FastSmallBodiesDoNotPassThroughWhatTheyHit) {
    struct Case {
        const char* what;
        float floorThickness, radius, speed;
    };
    // Distance covered in one step against floor thickness: 20 * 0.02 = 0.4 against 0.05, 80 *
    // 0.02 = 1.6 against 1.0, and 12 * 0.02 = 0.24 against 0.02. Checking for overlap only at the
    // end of a step could miss the floor in all three.
    for (const Case& c :
         {Case{"thin floor", 0.05f, 0.065f, 20}, Case{"thick floor, very fast", 1.0f, 0.065f, 80},
          Case{"thin floor, tiny body", 0.02f, 0.01f, 12}}) {
        PhysicsWorld w;
        // Centred half its thickness below zero, so the top face is y = 0 whatever the thickness.
        w.addCollider(BodyId::None, box({10, c.floorThickness, 10}, {0, -c.floorThickness / 2, 0}));
        BodyId ball = addBall(w, {0, 1.5f, 0}, {}, c.radius);
        w.setVelocity(ball, {0, -c.speed, 0});
        // The lowest height over the whole run is kept because the final position alone would not
        // show a ball that sank in and was pushed out again.
        float lowest = 1e9f;
        for (int i = 0; i < 100; ++i) {
            w.step(Dt);
            lowest = std::min(lowest, w.pose(ball).position.y);
        }
        EXPECT_GT(lowest, -0.5f * c.radius) << c.what << ": went into or through the floor";
        EXPECT_NEAR(w.pose(ball).position.y, c.radius, 0.5f * c.radius) << c.what;
    }
}

TEST(PhysicsWorld, BodiesAtRestSleepUnlessDrivenAndWakeWhenTouchedOrMoved) {
    PhysicsWorld w;
    addFloor(w);
    BodyId resting = addBall(w, {-2, 0.5f, 0});
    BodyId driven = addBall(w, {2, 0.5f, 0});
    // The velocity is zero, so the ball moves no more than the other one; the call itself is what
    // marks it as driven and keeps it awake.
    w.setVelocity(driven, vec3(0));
    run(w, 4);
    EXPECT_TRUE(w.isSleeping(resting));
    EXPECT_FALSE(w.isSleeping(driven)) << "its owner may set a velocity at any step";

    w.teleport(resting, {{-2, 2, 0}, math::Identity});
    EXPECT_FALSE(w.isSleeping(resting));
    // Half a second of free fall covers about 1.27, which takes the ball from y = 2 to roughly
    // 0.73, well below the limit. A body still asleep would hang at 2.
    run(w, 0.5f);
    EXPECT_LT(w.pose(resting).position.y, 1.5f) << "falls again after the teleport";
    run(w, 4);
    ASSERT_TRUE(w.isSleeping(resting));
    BodyId dropped = addBall(w, {-2, 3, 0});
    run(w, 1);
    EXPECT_FALSE(w.isSleeping(resting)) << "woken by the ball landing on it";
    // Balls of radius 0.5 stacked on the floor have centres at 0.5 and 1.5. A height above 1.2
    // shows the second ball is on the first and has not reached the floor.
    EXPECT_GT(w.pose(dropped).position.y, 1.2f);
}

// After one second a velocity should be scaled by exp(-drag). Multiplying by 1 - drag * Dt each
// step would give 10 * 0.98^50 = 3.642 for a drag of 1 instead of 3.679, which the tolerance tells
// apart. The cases use different linear and angular drags, so mixing up the two would show.
TEST(PhysicsWorld, DragSlowsLinearAndAngularVelocityExponentially) {
    struct Case {
        float drag, angularDrag, expectLinear, expectAngular;
    } cases[] = {
        {0, 0, 10, 90},
        {1, 2, 10 * std::exp(-1.0f), 90 * std::exp(-2.0f)},
        {5, 0.5f, 10 * std::exp(-5.0f), 90 * std::exp(-0.5f)},
    };
    for (const Case& c : cases) {
        PhysicsWorld w;
        BodySettings s = floating();
        s.drag = c.drag;
        s.angularDrag = c.angularDrag;
        BodyId b = addBall(w, vec3(0), s);
        w.setVelocity(b, {10, 0, 0});
        w.setAngularVelocity(b, {0, 90, 0});
        run(w, 1);
        EXPECT_NEAR(w.velocity(b).x, c.expectLinear, 1e-3f) << "drag " << c.drag;
        EXPECT_NEAR(w.angularVelocity(b).y, c.expectAngular, 1e-2f) << "drag " << c.angularDrag;
    }
}

TEST(PhysicsWorld, AngularVelocityTurnsTheWayTheEngineMathsDoes) {
    // 90 degrees a second about +Y turns forward (+Z) to the right (+X), as math::angleAxis does.
    PhysicsWorld w;
    BodyId b = addBall(w, vec3(0), floating());
    w.setAngularVelocity(b, {0, 90, 0});
    run(w, 1);
    quat q = w.pose(b).rotation;
    expectNear(q * math::Forward, math::Right, 1e-3f);
    // The forward vector alone would not reveal an extra roll about itself, so the whole rotation
    // is compared too.
    EXPECT_NEAR(math::angle(q, math::angleAxis(90, math::Up)), 0, 0.1f);
    // Angular velocity is set and read back in degrees a second.
    EXPECT_NEAR(w.angularVelocity(b).y, 90, 1e-3f);

    // About +X: up turns towards +Z.
    BodyId c = addBall(w, {5, 0, 0}, floating());
    w.setAngularVelocity(c, {45, 0, 0});
    run(w, 1);
    // 0.785398 is 45 degrees in radians, so up ends at about (0, 0.707, 0.707).
    expectNear(w.pose(c).rotation * math::Up, {0, std::cos(0.785398f), std::sin(0.785398f)}, 1e-3f);
}

TEST(PhysicsWorld, RotatedCollidersStandWhereTheEngineRotationPutsThem) {
    PhysicsWorld w;
    // A ramp tilted 20 degrees about +X: its up side leans towards +Z, so it descends along +Z.
    quat tilt = math::euler(20, 0, 0);
    // Rotating the centre offset along with the box keeps the middle of the top face at the world
    // origin, where the ray below comes down.
    w.addCollider(BodyId::None, box({20, 1, 20}, tilt * vec3(0, -0.5f, 0), tilt));
    auto hit = w.rayCast({0, 5, 0}, {0, -1, 0});
    ASSERT_TRUE(hit);
    expectNear(hit->normal, tilt * math::Up, 1e-4f);
    // The exact value is sin 20 = 0.342; a tilt in the opposite sense would make it negative.
    EXPECT_GT(hit->normal.z, 0.3f);

    BodyId ball = addBall(w, {0, 1, 0});
    run(w, 1.5f);
    vec3 p = w.pose(ball).position;
    EXPECT_GT(p.z, 0.5f) << "rolls down the ramp towards +Z";
    EXPECT_NEAR(p.x, 0, 1e-3f);

    // A long bar turned 30 degrees about +Y: its +X end swings towards -Z.
    PhysicsWorld v;
    v.addCollider(BodyId::None, box({4, 1, 0.2f}, vec3(0), math::euler(0, 30, 0)));
    vec3 end = math::euler(0, 30, 0) * vec3(1.5f, 0, 0);
    EXPECT_LT(end.z, 0);
    // The point is about (1.30, 0, -0.75), inside the bar's half length of 2. The next ray uses
    // the mirrored z = +0.75, which misses because the bar is only 0.2 thick, so a rotation with
    // the wrong sign fails both checks.
    EXPECT_TRUE(v.rayCast(end + vec3(0, 5, 0), {0, -1, 0}));
    EXPECT_FALSE(v.rayCast(vec3(end.x, 5, -end.z), {0, -1, 0}));
}

TEST(PhysicsWorld, PositionAndRotationLocksHoldPerAxis) {
    PhysicsWorld w;
    addFloor(w);
    // Height locked: gravity does nothing; a set velocity keeps its zero on the locked axis.
    BodySettings s;
    s.lockPosition = AxisY | AxisX;
    BodyId hover = addBall(w, {0, 2, 0}, s);
    w.setVelocity(hover, {3, 4, 1});
    // Locked components are dropped as the velocity is set, before any step has run.
    EXPECT_EQ(w.velocity(hover), vec3(0, 0, 1));
    run(w, 1);
    EXPECT_FLOAT_EQ(w.pose(hover).position.y, 2);
    EXPECT_FLOAT_EQ(w.pose(hover).position.x, 0);
    EXPECT_NEAR(w.pose(hover).position.z, 1, 1e-3f);

    // On a ramp a ball rolls; with its rotation locked it slides without turning.
    PhysicsWorld r;
    quat tilt = math::euler(0, 0, 20);
    r.addCollider(BodyId::None, box({20, 1, 20}, tilt * vec3(0, -0.5f, 0), tilt));
    BodyId rolls = addBall(r, {0, 1, 0});
    BodySettings locked;
    locked.lockRotation = AxisAll;
    // Placed 5 along Z from the other ball, so the two never touch on their way down the slope.
    BodyId slides = addBall(r, {0, 1, 5}, locked);
    r.setAngularVelocity(slides, {0, 0, 100});
    EXPECT_EQ(r.angularVelocity(slides), vec3(0));
    run(r, 1);
    EXPECT_GT(math::angle(r.pose(rolls).rotation, math::Identity), 10);
    EXPECT_NEAR(math::angle(r.pose(slides).rotation, math::Identity), 0, 1e-3f);
    EXPECT_LT(r.pose(slides).position.x, -0.3f) << "downhill is -X for a tilt about +Z";

    // Locking later stops what was moving along that axis.
    BodySettings later = r.settings(rolls);
    later.lockPosition = AxisAll;
    r.setSettings(rolls, later);
    vec3 at = r.pose(rolls).position;
    run(r, 0.5f);
    // The ball was rolling when the lock was set, so exact equality shows that its earlier
    // velocity no longer moves it at all.
    EXPECT_EQ(r.pose(rolls).position, at);
}

TEST(PhysicsWorld, KinematicBodiesFollowTheirPosesAndPushDynamicOnes) {
    PhysicsWorld w;
    BodySettings k;
    k.kinematic = true;
    BodyId pusher = w.addBody(k, {{-3, 0.5f, 0}, math::Identity});
    w.addCollider(pusher, box({1, 1, 1}));
    addFloor(w);
    BodyId ball = addBall(w, {0, 0.5f, 0});
    run(w, 0.5f); // gravity and contacts leave the kinematic body where it is
    EXPECT_EQ(w.pose(pusher).position, vec3(-3, 0.5f, 0));

    // Each step moves the box 0.05, which is 2.5 a second. Its front face starts at x = -2.5 and
    // the ball's near side is at -0.5, so they meet after about 40 of the 50 steps.
    for (int i = 1; i <= 50; ++i) {
        w.moveKinematic(pusher, {{-3 + 0.05f * i, 0.5f, 0}, math::Identity});
        w.step(Dt);
        ASSERT_NEAR(w.pose(pusher).position.x, -3 + 0.05f * i, 1e-5f);
    }
    EXPECT_NEAR(w.velocity(pusher).x, 2.5f, 1e-3f) << "derived from the poses";
    // The box ends centred at x = -0.5. Half the box plus the ball's radius adds 1.0, so the
    // ball's centre has to be beyond 0.5 if the two do not overlap.
    EXPECT_GT(w.pose(ball).position.x, -0.5f + 1.0f) << "pushed ahead of the box";
    w.setVelocity(pusher, {0, 10, 0}); // ignored: kinematic bodies move by their pose
    // If the velocity were obeyed, this one step would lift the box by 0.2.
    w.step(Dt);
    EXPECT_NEAR(w.pose(pusher).position.y, 0.5f, 1e-6f);

    // A ball dropped on a kinematic platform rests on it and does not move it.
    PhysicsWorld p;
    BodyId platform = p.addBody(k, {{0, -0.5f, 0}, math::Identity});
    p.addCollider(platform, box({4, 1, 4}));
    BodyId dropped = addBall(p, {0, 2, 0});
    run(p, 2);
    EXPECT_NEAR(p.pose(dropped).position.y, 0.5f, 0.02f);
    EXPECT_EQ(p.pose(platform).position, vec3(0, -0.5f, 0));
}

TEST(PhysicsWorld, TeleportPutsABodyThereAndKeepsItsVelocity) {
    PhysicsWorld w;
    BodyId b = addBall(w, {0, 0, 0}, floating());
    w.setVelocity(b, {1, 0, 0});
    run(w, 0.2f);
    w.teleport(b, {{5, 5, -5}, math::euler(0, 90, 0)});
    EXPECT_EQ(w.pose(b).position, vec3(5, 5, -5));
    EXPECT_NEAR(math::angle(w.pose(b).rotation, math::euler(0, 90, 0)), 0, 1e-3f);
    w.step(Dt);
    // One step at speed 1 adds 0.02 along world X. The velocity is not turned with the body,
    // although the teleport rotated it by 90 degrees.
    expectNear(w.pose(b).position, {5.02f, 5, -5}, 1e-5f);
    EXPECT_TRUE(w.rayCast({5, 10, -5}, {0, -1, 0})) << "ray casts see the new place at once";
}

TEST(PhysicsWorld, TriggersReportEnterStayAndExitOnceEachAndDoNotStopBodies) {
    PhysicsWorld w;
    ColliderDesc zone = box({2, 1, 2}, {0, 2, 0});
    zone.trigger = true;
    ColliderId trigger = w.addCollider(BodyId::None, zone);
    BodySettings s = floating();
    BodyId ball = w.addBody(s, {{0, 4, 0}, math::Identity});
    ColliderId ballCollider = w.addCollider(ball, sphere(0.25f));
    w.setVelocity(ball, {0, -2, 0}); // through the zone between y 3.25 and 0.75

    std::vector<OverlapPhase> phases;
    for (int i = 0; i < 150; ++i) {
        w.step(Dt);
        for (const OverlapEvent& e : w.triggerEvents()) {
            // Sorting both pairs leaves open which collider is reported as a and which as b.
            EXPECT_EQ(std::minmax(e.a, e.b), std::minmax(trigger, ballCollider));
            // Repeats of the same phase are merged, so the many steps spent inside count as one
            // entry, while leaving and entering again would add more.
            if (phases.empty() || phases.back() != e.phase) phases.push_back(e.phase);
        }
    }
    EXPECT_EQ(phases,
              (std::vector{OverlapPhase::Began, OverlapPhase::Continues, OverlapPhase::Ended}));
    // 150 steps of 0.04 carry the ball from y = 4 to -2 if the zone does not hold it back.
    EXPECT_LT(w.pose(ball).position.y, -1.0f);

    // A trigger carried by a kinematic body, passing a static box; then removed while inside.
    PhysicsWorld v;
    ColliderId wall = v.addCollider(BodyId::None, box({1, 1, 1}, {2, 0, 0}));
    BodySettings k;
    k.kinematic = true;
    BodyId carrier = v.addBody(k, {{0, 0, 0}, math::Identity});
    ColliderDesc probe = sphere(0.3f, {0.5f, 0, 0});
    probe.trigger = true;
    ColliderId sensor = v.addCollider(carrier, probe);
    int entered = 0;
    // The probe reaches 0.8 ahead of the carrier and the wall's face is at x = 1.5, so they touch
    // near step 14. The loop ends on the first entry, which leaves the sensor still overlapping
    // when it is removed.
    for (int i = 1; i <= 40 && !entered; ++i) {
        v.moveKinematic(carrier, {{0.05f * i, 0, 0}, math::Identity});
        v.step(Dt);
        for (const OverlapEvent& e : v.triggerEvents())
            if (e.phase == OverlapPhase::Began) {
                ++entered;
                EXPECT_EQ(std::minmax(e.a, e.b), std::minmax(wall, sensor));
            }
    }
    EXPECT_EQ(entered, 1);
    v.removeCollider(sensor);
    v.step(Dt);
    EXPECT_TRUE(v.triggerEvents().empty()) << "a removed collider ends its pairs silently";
}

TEST(PhysicsWorld, AShapeGrazingATriggersFaceStaysInUntilClearlyApart) {
    // A sphere of radius 0.5 under a trigger whose bottom face is y = 0, bobbing by 3 mm
    // across the face: one Enter, then Stay; it leaves only with a clear gap.
    PhysicsWorld w;
    ColliderDesc zone = box({4, 2, 4}, {0, 1, 0});
    zone.trigger = true;
    w.addCollider(BodyId::None, zone);
    BodySettings k;
    k.kinematic = true;
    BodyId bob = w.addBody(k, {{0, -0.49f, 0}, math::Identity});
    w.addCollider(bob, sphere(0.5f));
    std::vector<OverlapPhase> phases;
    // Unlike the test above, this records every event without merging, so the size of the list
    // also counts how many were sent per step.
    auto stepAt = [&](float y) {
        w.moveKinematic(bob, {{0, y, 0}, math::Identity});
        w.step(Dt);
        for (const OverlapEvent& e : w.triggerEvents())
            phases.push_back(e.phase);
    };
    // Even steps put the sphere's top at y = 0.003, inside the trigger, and odd steps at -0.003,
    // just outside. The first step overlaps, so it can begin the pair.
    for (int i = 0; i < 10; ++i)
        stepAt(i % 2 ? -0.503f : -0.497f);
    ASSERT_EQ(phases.size(), 10u);
    EXPECT_EQ(phases.front(), OverlapPhase::Began);
    EXPECT_EQ(std::count(phases.begin(), phases.end(), OverlapPhase::Continues), 9);
    phases.clear();
    // A gap of 0.02 is enough to end the pair. The second step at the same height has to stay
    // silent.
    stepAt(-0.52f);
    stepAt(-0.52f);
    EXPECT_EQ(phases, std::vector{OverlapPhase::Ended});
}

TEST(PhysicsWorld, RayCastFindsTheFirstHitOrAllHitsByDistanceWithinMaskAndRange) {
    PhysicsWorld w;
    ColliderDesc near = box({1, 1, 1}, {0, 0, 3});
    ColliderDesc mid = sphere(0.5f, {0, 0, 6});
    // Layers are bit positions in a query's mask: layer 4 is matched by 1 << 4. The two boxes keep
    // the default layer, which mask 1 selects.
    mid.layer = 4;
    ColliderDesc far = box({1, 1, 1}, {0, 0, 9});
    far.trigger = true;
    ColliderId a = w.addCollider(BodyId::None, near);
    ColliderId b = w.addCollider(BodyId::None, mid);
    ColliderId c = w.addCollider(BodyId::None, far);

    auto first = w.rayCast({0, 0, -5}, {0, 0, 2}); // direction need not be unit length
    ASSERT_TRUE(first);
    EXPECT_EQ(first->collider, a);
    // The box's near face is at z = 2.5, which is 7.5 from the origin of the ray. The distance is
    // in world units even though the direction has length 2.
    EXPECT_NEAR(first->distance, 7.5f, 1e-3f);
    expectNear(first->point, {0, 0, 2.5f}, 1e-3f);
    expectNear(first->normal, {0, 0, -1}, 1e-4f);

    auto all = w.rayCastAll({0, 0, -5}, {0, 0, 1});
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].collider, a);
    EXPECT_EQ(all[1].collider, b);
    EXPECT_EQ(all[2].collider, c);
    EXPECT_NEAR(all[1].distance, 10.5f, 1e-3f);
    EXPECT_NEAR(all[2].distance, 13.5f, 1e-3f);

    // Fields not named in a query keep their defaults. The sphere is first met at distance 10.5,
    // so the limits 10 and 10.6 fall on either side of it.
    struct Case {
        const char* what;
        RayQuery query;
        std::vector<ColliderId> expect;
    } cases[] = {
        {"layer 0 only", {.layerMask = 1}, {a, c}},
        {"layer 4 only", {.layerMask = 1 << 4}, {b}},
        {"no layers", {.layerMask = 0}, {}},
        {"range stops short of the sphere", {.maxDistance = 10}, {a}},
        {"range ends inside the sphere's reach", {.maxDistance = 10.6f}, {a, b}},
        {"triggers skipped", {.hitOverlapOnly = false}, {a, b}},
    };
    for (const Case& k : cases) {
        std::vector<ColliderId> got;
        for (auto& h : w.rayCastAll({0, 0, -5}, {0, 0, 1}, k.query))
            got.push_back(h.collider);
        EXPECT_EQ(got, k.expect) << k.what;
        // The single cast has to agree with the front of the sorted list for the same query, and
        // an empty result stands for no collider.
        auto one = w.rayCast({0, 0, -5}, {0, 0, 1}, k.query);
        EXPECT_EQ(one ? one->collider : ColliderId::None,
                  k.expect.empty() ? ColliderId::None : k.expect.front())
            << k.what;
    }
    EXPECT_FALSE(w.rayCast({0, 0, -5}, {0, 0, 0})) << "a zero direction hits nothing";
    // Everything lies ahead along +Z, so a ray the other way shows that hits behind the origin do
    // not count.
    EXPECT_FALSE(w.rayCast({0, 0, -5}, {0, 0, -1}));
}

TEST(PhysicsWorld, RayHitsNameTheColliderOfABodyWithSeveralParts) {
    PhysicsWorld w;
    BodyId b = w.addBody(floating(), {{0, 0, 10}, math::euler(0, 90, 0)});
    ColliderDesc left = box({1, 1, 1}, {0, 0, 2}); // the body's +Z points along world +X
    left.layer = 2;
    ColliderId l = w.addCollider(b, left);
    ColliderId r = w.addCollider(b, sphere(0.5f, {0, 0, -2}));
    // The turn by 90 degrees takes the box from local (0, 0, 2) to world (2, 0, 10). Its top is at
    // y = 0.5, hence the distance of 4.5 from y = 5.
    auto hit = w.rayCast({2, 5, 10}, {0, -1, 0});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->collider, l);
    EXPECT_EQ(hit->body, b);
    EXPECT_NEAR(hit->distance, 4.5f, 1e-3f);
    hit = w.rayCast({-2, 5, 10}, {0, -1, 0});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->collider, r);
    EXPECT_FALSE(w.rayCast({2, 5, 10}, {0, -1, 0}, {.layerMask = 1}))
        << "layers hold per part of a body";
    w.removeCollider(l);
    EXPECT_FALSE(w.rayCast({2, 5, 10}, {0, -1, 0}));
    // Removing one part leaves the body, its other collider and that collider's id in place.
    EXPECT_EQ(w.rayCast({-2, 5, 10}, {0, -1, 0})->collider, r);
}

TEST(PhysicsWorld, MeshCollidersAreExactWhenStaticAndConvexOnBodies) {
    // A 4 x 4 square floor of two triangles at y = 0, and a unit cube mesh.
    ShapeDesc floor;
    floor.kind = ShapeKind::Mesh;
    floor.vertices = {{-2, 0, -2}, {2, 0, -2}, {2, 0, 2}, {-2, 0, 2}};
    floor.indices = {0, 2, 1, 0, 3, 2};
    ShapeDesc cube;
    cube.kind = ShapeKind::Mesh;
    // The three low bits of i choose the sign of x, y and z: i = 5 gives (0.5, -0.5, 0.5). The
    // index list below relies on this numbering.
    for (int i = 0; i < 8; ++i)
        cube.vertices.push_back(
            vec3(i & 1 ? 0.5f : -0.5f, i & 2 ? 0.5f : -0.5f, i & 4 ? 0.5f : -0.5f));
    cube.indices = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                    2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};

    PhysicsWorld w;
    ColliderDesc d;
    d.shape = floor;
    w.addCollider(BodyId::None, d);
    auto down = w.rayCast({1, 3, 1}, {0, -1, 0});
    ASSERT_TRUE(down);
    EXPECT_NEAR(down->distance, 3, 1e-4f);
    expectNear(down->normal, {0, 1, 0}, 1e-4f);
    auto up = w.rayCast({1, -3, 1}, {0, 1, 0});
    ASSERT_TRUE(up) << "both faces are hit";
    expectNear(up->normal, {0, -1, 0}, 1e-4f);
    EXPECT_FALSE(w.rayCast({3, 3, 1}, {0, -1, 0})) << "outside the triangles";

    BodyId block = w.addBody({}, {{0, 2, 0}, math::Identity});
    ColliderDesc c;
    c.shape = cube;
    w.addCollider(block, c);
    run(w, 2);
    EXPECT_NEAR(w.pose(block).position.y, 0.5f, 0.03f) << "the cube's hull rests on the floor";

    // Capturing begins only here, so the log holds just what the broken mesh causes. Index 99 is
    // beyond the cube's 8 vertices, which drops the only triangle and leads to the second warning.
    LogCapture log;
    ShapeDesc broken = cube;
    broken.indices = {0, 1, 99};
    ColliderDesc bad;
    bad.shape = broken;
    ColliderId none = w.addCollider(BodyId::None, bad);
    // A mesh left without triangles still yields a live collider id, so callers can keep and
    // remove it as usual.
    EXPECT_TRUE(w.hasCollider(none));
    EXPECT_EQ(log.warnings(),
              (std::vector<std::string>{
                  "Collider: mesh skips 1 triangle(s) with a vertex index out of range",
                  "Collider: mesh has no triangles; it collides with nothing"}));
}

TEST(PhysicsWorld, ShapesCanChangeAndBodiesCanGoWithTheirColliders) {
    PhysicsWorld w;
    addFloor(w);
    BodyId b = w.addBody({}, {{0, 1, 0}, math::Identity});
    ColliderId c = w.addCollider(b, sphere(0.5f));
    run(w, 1);
    EXPECT_NEAR(w.pose(b).position.y, 0.5f, 0.02f);
    ShapeDesc bigger;
    bigger.kind = ShapeKind::Sphere;
    bigger.radius = 1;
    // The larger sphere starts with its lower half unit inside the floor, and has to be pushed out
    // until its centre is at 1.
    w.setColliderShape(c, bigger);
    run(w, 1.5f);
    EXPECT_NEAR(w.pose(b).position.y, 1.0f, 0.02f);

    ColliderDesc cap;
    cap.shape.kind = ShapeKind::Capsule;
    cap.shape.radius = 0.25f;
    cap.shape.height = 2;
    cap.shape.axis = 0; // lying along X
    BodyId lying = w.addBody({}, {{3, 1, 3}, math::Identity});
    w.addCollider(lying, cap);
    run(w, 2);
    // A capsule on its side rests at its radius, so this height also confirms that the axis
    // setting was used.
    EXPECT_NEAR(w.pose(lying).position.y, 0.25f, 0.02f);

    EXPECT_EQ(w.colliderCount(), 3u);
    w.removeBody(b);
    EXPECT_FALSE(w.hasCollider(c));
    EXPECT_EQ(w.colliderCount(), 2u);
    // The ray ends at y = 0.5, short of the floor, yet it would have met the top of the removed
    // sphere at y = 2.
    EXPECT_FALSE(w.rayCast({0, 5, 0}, {0, -1, 0}, {.maxDistance = 4.5f}));
}
