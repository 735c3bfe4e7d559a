// The physics step with 1,000 food items falling into a tank (a floor and four walls) with a
// water trigger: the engine (bodies and colliders kept in step with their objects, trigger
// events) against Bullet stepping the same bodies with nothing around it. Prints the ratio;
// fails when the items did not fall into the water or when any ends below the floor or outside
// the tank (fallen through).
#include "engine/core/Runtime.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Physics.h"
#include "engine/physics/PhysicsBody.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

using namespace engine;
using Clk = std::chrono::steady_clock;

namespace {

std::vector<vec3> spots(int n) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-4.5f, 4.5f), h(1, 6);
    std::vector<vec3> out;
    for (int i = 0; i < n; ++i)
        out.push_back({u(rng), h(rng), u(rng)});
    return out;
}
constexpr float Radius = 0.065f;

// The floor's top face is y = 0; the walls stand on it around x, z in [-5, 5].
struct Wall {
    vec3 centre, size;
};
const Wall Walls[] = {{{0, -0.5f, 0}, {10, 1, 10}},
                      {{-5.25f, 3, 0}, {0.5f, 8, 10}},
                      {{5.25f, 3, 0}, {0.5f, 8, 10}},
                      {{0, 3, -5.25f}, {11, 8, 0.5f}},
                      {{0, 3, 5.25f}, {11, 8, 0.5f}}};

struct Outcome {
    float meanY = 0, lowestY = 1e9f;
    int outside = 0; // below the floor or out of the tank
    void add(vec3 p, int n) {
        meanY += p.y / n;
        lowestY = std::min(lowestY, p.y);
        if (p.y < 0.5f * Radius || std::abs(p.x) > 5 || std::abs(p.z) > 5) ++outside;
    }
};

double engineRun(int n, int steps, Outcome& out, int& inWater) {
    Runtime rt(std::make_unique<ManualClock>(0.02));
    rt.scenes().registerScene("S", 0, [](Scene&) {});
    rt.scenes().loadSceneNow(0);
    for (const Wall& wall : Walls) {
        auto& o = SceneObject::create("wall");
        o.transform().setPosition(wall.centre);
        o.transform().setLocalScale(wall.size);
        o.add<Collider>();
    }
    auto& water = SceneObject::create("water");
    water.transform().setPosition({0, 1.5f, 0});
    water.transform().setLocalScale({10, 3, 10});
    auto& wc = water.add<Collider>();
    wc.setOverlapOnly(true);
    inWater = 0;
    wc.overlapBegan.add([&](Collider&) { ++inWater; });
    std::vector<SceneObject*> items;
    for (vec3 p : spots(n)) {
        auto& o = SceneObject::create("food");
        o.transform().setPosition(p);
        o.transform().setLocalScale(vec3(2 * Radius));
        o.add<Collider>().setSphere(0.5f);
        o.add<PhysicsBody>();
        items.push_back(&o);
    }
    rt.step();
    auto t0 = Clk::now();
    rt.step(steps);
    double s = std::chrono::duration<double>(Clk::now() - t0).count();
    for (auto* o : items)
        out.add(o->transform().position(), n);
    return s;
}
double bareRun(int n, int steps, Outcome& out) {
    btDefaultCollisionConfiguration cfg;
    btCollisionDispatcher disp(&cfg);
    btDbvtBroadphase bp;
    btSequentialImpulseConstraintSolver sol;
    btDiscreteDynamicsWorld w(&disp, &bp, &sol, &cfg);
    w.setGravity({0, -9.81f, 0});
    std::vector<std::unique_ptr<btBoxShape>> wallShapes;
    std::vector<std::unique_ptr<btCollisionObject>> walls;
    for (const Wall& wall : Walls) {
        wallShapes.push_back(std::make_unique<btBoxShape>(
            btVector3(wall.size.x / 2, wall.size.y / 2, wall.size.z / 2)));
        walls.push_back(std::make_unique<btCollisionObject>());
        walls.back()->setCollisionShape(wallShapes.back().get());
        walls.back()->getWorldTransform().setOrigin({wall.centre.x, wall.centre.y, -wall.centre.z});
        w.addCollisionObject(walls.back().get());
    }
    btBoxShape waterShape({5, 1.5f, 5});
    btCollisionObject water;
    water.setCollisionShape(&waterShape);
    water.setCollisionFlags(btCollisionObject::CF_NO_CONTACT_RESPONSE |
                            btCollisionObject::CF_STATIC_OBJECT);
    water.getWorldTransform().setOrigin({0, 1.5f, 0});
    w.addCollisionObject(&water);
    btSphereShape ball(Radius);
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    for (vec3 p : spots(n)) {
        btVector3 inertia;
        ball.calculateLocalInertia(1, inertia);
        btRigidBody::btRigidBodyConstructionInfo info(1, nullptr, &ball, inertia);
        info.m_startWorldTransform.setIdentity();
        info.m_startWorldTransform.setOrigin({p.x, p.y, -p.z});
        bodies.push_back(std::make_unique<btRigidBody>(info));
        // As the engine sets up a body of this size.
        bodies.back()->setCcdMotionThreshold(Radius);
        bodies.back()->setCcdSweptSphereRadius(0.8f * Radius);
        w.addRigidBody(bodies.back().get());
    }
    w.stepSimulation(0.02f, 0);
    auto t0 = Clk::now();
    for (int i = 0; i < steps; ++i)
        w.stepSimulation(0.02f, 0);
    double s = std::chrono::duration<double>(Clk::now() - t0).count();
    for (auto& b : bodies) {
        const btVector3& p = b->getWorldTransform().getOrigin();
        out.add({p.x(), p.y(), -p.z()}, n);
    }
    for (auto& b : bodies)
        w.removeRigidBody(b.get());
    for (auto& wall : walls)
        w.removeCollisionObject(wall.get());
    w.removeCollisionObject(&water);
    return s;
}
} // namespace

int main() {
    const int n = 1000, steps = 300;
    std::vector<double> ratios;
    bool ok = true;
    for (int round = 0; round < 3; ++round) {
        Outcome engine, bare;
        int inWater = 0;
        const double e = engineRun(n, steps, engine, inWater), b = bareRun(n, steps, bare);
        std::printf("engine %.2f ms/step, Bullet alone %.2f ms/step, ratio %.2f; mean height "
                    "%.2f / %.2f, lowest %.3f / %.3f, below the floor or out of the tank %d / %d; "
                    "entered the water %d\n",
                    e / steps * 1e3, b / steps * 1e3, e / b, engine.meanY, bare.meanY,
                    engine.lowestY, bare.lowestY, engine.outside, bare.outside, inWater);
        // They start between 1 and 6 units up: the work happened when they fell and met the
        // water, and every one of them is still in the tank.
        ok = ok && engine.meanY < 1 && bare.meanY < 1 && inWater >= n && engine.outside == 0 &&
             bare.outside == 0;
        ratios.push_back(e / b);
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("physics step with %d falling items, engine / Bullet alone: %.2f (median of 3)\n",
                n, ratios[1]);
    if (!ok)
        std::printf("physics benchmark: the items did not all fall into the water and stay in "
                    "the tank\n");
    return ok ? 0 : 1;
}
