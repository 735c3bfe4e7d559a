#pragma once
// A tank for the game's tests: the manual clock at 60 frames a second, Bullet stepping the
// bodies, and a fish made of the model's meshes with its real animation state machine.
#include "app/game/AnimationHandler.h"
#include "app/game/FishModel.h"
#include "app/game/Food.h"
#include "app/game/FoodChecker.h"
#include "app/game/MovementHandler.h"
#include "engine/core/Runtime.h"
#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsBody.h"

#include <cmath>
#include <gtest/gtest.h>

namespace game_test {

using engine::SceneObject;
using engine::vec3;
using namespace VarnelStudio::Tools;
namespace math = engine::math;

struct Fish {
    SceneObject* root = nullptr;
    SceneObject* mouth = nullptr;
    MovementHandler* steer = nullptr;
    AnimationHandler* anim = nullptr;
    engine::PhysicsBody* body = nullptr;
    engine::Animator* animator = nullptr;
};

inline bool finite(engine::quat q) {
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

struct Tank : ::testing::Test {
    mutable engine::Runtime rt{std::make_unique<engine::ManualClock>()};

    // Facing +Z after `yaw` degrees about Y; speed 60 is one unit a second at 60 frames a second.
    Fish fish(vec3 at = vec3(0), float yaw = 0, float speed = 60, float turn = 4) {
        auto& root = SceneObject::create("Fish");
        root.transform().setPosition(at);
        root.transform().setEuler({0, yaw, 0});
        Fish f;
        f.root = &root;
        f.body = &root.add<engine::PhysicsBody>();
        engine::BodySettings s;
        s.useGravity = false;
        s.drag = 0;
        s.lockRotation = engine::AxisAll;
        f.body->setSettings(s);
        root.add<engine::Collider>().setCapsule(0.3f, 0.9f, 2);
        auto model = buildFishModel(root, {1, 0.5f, 0.2f, 1}, {1, 1, 1, 1});
        f.mouth = model.mouth;
        f.animator = root.get<engine::Animator>();
        f.steer = &root.add<MovementHandler>();
        f.steer->_Speed = speed;
        f.steer->_RotationSpeed = turn;
        f.anim = &root.add<AnimationHandler>();
        f.anim->_MovementHandler = f.steer;
        return f;
    }

    FoodChecker& feeder(const Fish& f) {
        auto& c = f.root->add<FoodChecker>();
        c._Mouth = f.mouth;
        c._EatAnimationTimeLength = FishModel::EatLength;
        return c;
    }

    // A food item floating where it is put.
    Food& food(vec3 at, const char* name = "Food") {
        auto& o = SceneObject::create(name);
        o.transform().setPosition(at);
        o.transform().setLocalScale(vec3(0.13f));
        engine::BodySettings s;
        s.useGravity = false;
        s.drag = 4;
        o.add<engine::PhysicsBody>().setSettings(s);
        o.add<engine::Collider>().setSphere(0.5f);
        o.add<MovementHandler>();
        return o.add<Food>();
    }

    void seconds(float s) { rt.step(static_cast<int>(std::lround(s * 60))); }
    bool until(const std::function<bool()>& done, float s) {
        return rt.stepUntil(done, static_cast<int>(s * 60));
    }
};

} // namespace game_test
