// The physics step with 1,000 food items falling onto a floor inside a water trigger: the engine
// (bodies and colliders kept in step with their objects, trigger events) against Bullet stepping
// the same bodies with nothing around it. Prints the ratio; fails when the items did not fall.
#include "engine/core/Runtime.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Physics.h"
#include "engine/physics/PhysicsBody.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

using namespace engine;
using Clk = std::chrono::steady_clock;

namespace {

// The fixed seed makes every call with the same n return the same points, so the engine and bare
// Bullet start from identical heights. x and z stay within 4.5 of the centre, inside a floor that
// reaches 5 each way, so an item starts above both the floor and the water's footprint.
std::vector<vec3> spots(int n) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-4.5f, 4.5f), h(1, 6);
    std::vector<vec3> out;
    // The values inside the braces are evaluated left to right, so the draws are taken in the
    // order x, y, z.
    for (int i = 0; i < n; ++i)
        out.push_back({u(rng), h(rng), u(rng)});
    return out;
}
double engineRun(int n, int steps, float& meanY, int& inWater) {
    // The 0.02 given to the clock is the same step that bareRun passes to Bullet; change both
    // together or the ratio compares different work.
    Runtime rt(std::make_unique<ManualClock>(0.02));
    rt.scenes().registerScene("S", 0, [](Scene&) {});
    rt.scenes().loadSceneNow(0);
    auto& floor = SceneObject::create("floor");
    floor.transform().setPosition({0, -0.5f, 0});
    floor.transform().setLocalScale({10, 1, 10});
    floor.add<Collider>();
    auto& water = SceneObject::create("water");
    water.transform().setPosition({0, 1.5f, 0});
    water.transform().setLocalScale({10, 3, 10});
    auto& wc = water.add<Collider>();
    wc.setTrigger(true);
    inWater = 0;
    // This counts entries, not distinct items, so one that left and came back would count twice.
    // That is why main asks for at least n and not exactly n.
    wc.triggerEntered.add([&](Collider&) { ++inWater; });
    std::vector<SceneObject*> items;
    for (vec3 p : spots(n)) {
        auto& o = SceneObject::create("food");
        o.transform().setPosition(p);
        o.transform().setLocalScale(vec3(0.13f));
        // Radius 0.5 under the scale of 0.13 gives 0.065, the radius of the ball in bareRun.
        o.add<Collider>().setSphere(0.5f);
        o.add<PhysicsBody>();
        items.push_back(&o);
    }
    // One step runs before the timer starts, so first-step work stays out of the result. bareRun
    // does the same, and both sides move 301 steps for 300 timed ones.
    rt.step();
    auto t0 = Clk::now();
    rt.step(steps);
    double s = std::chrono::duration<double>(Clk::now() - t0).count();
    meanY = 0;
    for (auto* o : items)
        meanY += o->transform().position().y / n;
    return s;
}
double bareRun(int n, int steps, float& meanY) {
    btDefaultCollisionConfiguration cfg;
    btCollisionDispatcher disp(&cfg);
    btDbvtBroadphase bp;
    btSequentialImpulseConstraintSolver sol;
    btDiscreteDynamicsWorld w(&disp, &bp, &sol, &cfg);
    w.setGravity({0, -9.81f, 0});
    // Bullet boxes take half extents: 0.5 around a centre at -0.5 puts the top of the floor at y =
    // 0.
    btBoxShape floorShape({5, 0.5f, 5});
    btCollisionObject floor;
    floor.setCollisionShape(&floorShape);
    floor.getWorldTransform().setOrigin({0, -0.5f, 0});
    w.addCollisionObject(&floor);
    btBoxShape waterShape({5, 1.5f, 5});
    btCollisionObject water;
    water.setCollisionShape(&waterShape);
    // Without contact response the balls sink through the water while Bullet still finds the
    // overlaps. Setting the flags replaces the default ones, so the static flag has to be given
    // again.
    water.setCollisionFlags(btCollisionObject::CF_NO_CONTACT_RESPONSE |
                            btCollisionObject::CF_STATIC_OBJECT);
    water.getWorldTransform().setOrigin({0, 1.5f, 0});
    w.addCollisionObject(&water);
    btSphereShape ball(0.065f);
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    for (vec3 p : spots(n)) {
        btVector3 inertia;
        ball.calculateLocalInertia(1, inertia);
        btRigidBody::btRigidBodyConstructionInfo info(1, nullptr, &ball, inertia);
        info.m_startWorldTransform.setIdentity();
        // z is mirrored here. Floor and water are symmetric about z = 0, so the fall and the mean
        // height do not depend on it.
        info.m_startWorldTransform.setOrigin({p.x, p.y, -p.z});
        bodies.push_back(std::make_unique<btRigidBody>(info));
        w.addRigidBody(bodies.back().get());
    }
    // With zero substeps Bullet advances by exactly the time given, in one step, instead of
    // splitting it into its fixed 1/60 s steps.
    w.stepSimulation(0.02f, 0);
    auto t0 = Clk::now();
    for (int i = 0; i < steps; ++i)
        w.stepSimulation(0.02f, 0);
    double s = std::chrono::duration<double>(Clk::now() - t0).count();
    meanY = 0;
    for (auto& b : bodies)
        meanY += b->getWorldTransform().getOrigin().y() / n;
    // The world keeps raw pointers, and the bodies, floor and water are declared after it, so they
    // are destroyed first. They must be taken out before that happens.
    for (auto& b : bodies)
        w.removeRigidBody(b.get());
    w.removeCollisionObject(&floor);
    w.removeCollisionObject(&water);
    return s;
}
} // namespace

int main() {
    const int n = 1000, steps = 300;
    std::vector<double> ratios;
    bool ok = true;
    for (int round = 0; round < 3; ++round) {
        float engineY = 0, bareY = 0;
        int inWater = 0;
        const double e = engineRun(n, steps, engineY, inWater), b = bareRun(n, steps, bareY);
        std::printf("engine %.2f ms/step, Bullet alone %.2f ms/step, ratio %.2f; mean height "
                    "%.2f / %.2f; entered the water %d\n",
                    e / steps * 1e3, b / steps * 1e3, e / b, engineY, bareY, inWater);
        // They start between 1 and 6 units up: the work happened when they fell and met the water.
        ok = ok && engineY < 1 && bareY < 1 && inWater >= n;
        ratios.push_back(e / b);
    }
    // After sorting three ratios, index 1 is the median, so one disturbed round does not decide
    // the result.
    std::sort(ratios.begin(), ratios.end());
    std::printf("physics step with %d falling items, engine / Bullet alone: %.2f (median of 3)\n",
                n, ratios[1]);
    if (!ok) std::printf("physics benchmark: the items did not fall into the water as expected\n");
    return ok ? 0 : 1;
}
