/*
 * Builds a fish from stretched spheres and animates it by clips made in code. The clips find the
 * parts by child index, and the state graph finds the clips by name, so the build order and the
 * strings have to agree across the helpers. AnimationHandler's default parameter names are the
 * ones this graph declares, which lets it drive the fish unchanged.
 */
#include "app/game/FishModel.h"

#include "engine/animation/Animator.h"
#include "engine/assets/Material.h"
#include "engine/assets/Mesh.h"
#include "engine/render/MeshView.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace VarnelStudio::Tools {
namespace {

using engine::AnimationClip;
using engine::ClipChannel;
using engine::ClipProperty;
using engine::SceneObject;
using engine::vec3;
using engine::vec4;
namespace math = engine::math;

// Child indices under the root, which the clips address by path.
enum Part { Body = 0, Tail = 1, FinLeft = 2, FinRight = 3, Mouth = 4 };

std::shared_ptr<engine::Material> lit(engine::Color c) {
    auto m = engine::Material::create("Fish");
    m->setShading(engine::Shading::Lambert);
    m->setColor(c);
    return m;
}

// Without a mesh the part is an empty joint and the material is ignored.
SceneObject& part(SceneObject& parent, const char* name, std::shared_ptr<engine::Mesh> mesh,
                  std::shared_ptr<engine::Material> material, vec3 position, vec3 scale) {
    auto& o = SceneObject::create(name, parent.transform());
    o.transform().setLocalPosition(position);
    o.transform().setLocalScale(scale);
    if (mesh) {
        auto& view = o.add<engine::MeshView>();
        view.setMesh(std::move(mesh));
        view.setCommonMaterial(std::move(material));
    }
    return o;
}

// Clip values are vec4 whatever the property, so the quaternion is stored as x, y, z, w.
vec4 yaw(float degrees) {
    const engine::quat q = math::angleAxis(degrees, math::Up);
    return {q.x, q.y, q.z, q.w};
}

// A rotation about Y swinging between two angles, `beats` times over `length` seconds.
ClipChannel swing(int path, float centre, float amplitude, float length, int beats) {
    ClipChannel c;
    c.path = {path};
    c.property = ClipProperty::Rotation;
    // Four steps a beat put keys at the centre, one peak, the centre and the other peak. Two beats
    // give 9 keys; around 0 with amplitude 22 they run 0, 22, 0, -22 and so on. The first and last
    // keys are both at the centre, so a looped clip joins without a jump.
    const int keys = beats * 4;
    for (int i = 0; i <= keys; ++i) {
        const float t = length * static_cast<float>(i) / static_cast<float>(keys);
        c.times.push_back(t);
        c.values.push_back(yaw(centre + amplitude * std::sin(6.2831853f * beats * t / length)));
    }
    return c;
}

std::shared_ptr<AnimationClip> swimClip(const std::string& name, float bend, float tailBeat,
                                        float length) {
    auto clip = std::make_shared<AnimationClip>(name);
    // The tail swings around the opposite of the bend and the body around half of it. For bend 14
    // and beat 18 the tail runs from -32 to 4 degrees, the body from 4.3 to 9.7.
    clip->addChannel(swing(Tail, -bend, tailBeat, length, 2));
    clip->addChannel(swing(Body, bend * 0.5f, tailBeat * 0.15f, length, 2));
    clip->addChannel(swing(FinLeft, 20, 15, length, 2));
    // Both signs are flipped against the left fin, so the two mirror each other: when the left is
    // at 35 degrees the right is at -35.
    clip->addChannel(swing(FinRight, -20, -15, length, 2));
    return clip;
}

// The lunge: the body shoots forward and swells at the bite, the tail beats fast.
std::shared_ptr<AnimationClip> eatClip() {
    auto clip = std::make_shared<AnimationClip>("eat");
    ClipChannel lunge;
    lunge.path = {Body};
    lunge.property = ClipProperty::Translation;
    // Times and values pair up by index: the body draws back 0.06 at 0.3 s and is furthest
    // forward, 0.16, at BiteTime, the moment of the DoEventAction event.
    lunge.times = {0, 0.3f, FishModel::BiteTime, 0.7f, FishModel::EatLength};
    lunge.values = {
        {0, 0, 0, 0}, {0, 0, -0.06f, 0}, {0, 0, 0.16f, 0}, {0, 0, 0.05f, 0}, {0, 0, 0, 0}};
    clip->addChannel(lunge);
    ClipChannel swell;
    swell.path = {Body};
    swell.property = ClipProperty::Scale;
    swell.times = {0, FishModel::BiteTime, FishModel::EatLength};
    // The first and last scales repeat the Body scale set in buildFishModel. Change them together,
    // or the body changes size abruptly when the clip starts and ends.
    swell.values = {{0.36f, 0.32f, 0.9f, 0}, {0.42f, 0.38f, 0.86f, 0}, {0.36f, 0.32f, 0.9f, 0}};
    clip->addChannel(swell);
    clip->addChannel(swing(Tail, 0, 35, FishModel::EatLength, 4));
    return clip;
}

std::shared_ptr<const engine::StateGraph> controller() {
    using engine::ConditionMode;
    using engine::ParameterType;
    auto c = std::make_shared<engine::StateGraph>();
    c->parameters = {{"horizontal", ParameterType::Float},
                     {"vertical", ParameterType::Float},
                     {"speed", ParameterType::Float},
                     {"action", ParameterType::Trigger},
                     {"action_type", ParameterType::Int}};
    auto state = [](const char* name, const char* clip, bool loop) {
        engine::AnimatorState s;
        s.name = name;
        s.clip = clip;
        s.loop = loop;
        return s;
    };
    // The clip name is empty because the motion comes from the blend below. Its three points lie
    // at vertical 0, so they differ in "horizontal" alone.
    auto swim = state("swim", "", true);
    swim.blendX = "horizontal";
    swim.blendY = "vertical";
    swim.blend = {{"swim_left", {-0.9f, 0}}, {"swim_straight", {0, 0}}, {"swim_right", {0.9f, 0}}};
    c->states = {state("idle", "idle", true), swim, state("eat", "eat", false)};
    auto transition = [](const char* from, const char* to, float duration,
                         std::vector<engine::TransitionCondition> conditions) {
        engine::AnimatorTransition t;
        t.from = from;
        t.to = to;
        t.duration = duration;
        t.conditions = std::move(conditions);
        return t;
    };
    // No condition guards the way back; the exit time makes the one-second clip play to its end
    // first.
    auto backToIdle = transition("eat", "idle", 0.2f, {});
    backToIdle.exitTime = 1.0f;
    // The speed limit of 0.5 lies between the 0 and 1 that AnimationHandler writes. "eat" needs
    // the trigger and type 2 together, so another action type does not start it.
    c->transitions = {
        transition("idle", "swim", 0.25f, {{"speed", ConditionMode::Greater, 0.5f}}),
        transition("swim", "idle", 0.25f, {{"speed", ConditionMode::Less, 0.5f}}),
        // From any state.
        transition(
            "", "eat", 0.1f,
            {{"action", ConditionMode::Trigger, 0}, {"action_type", ConditionMode::Equals, 2}}),
        backToIdle,
    };
    // The names are those AnimationHandler registers in its constructor; renaming one side alone
    // breaks the link.
    c->events = {{"eat", FishModel::BiteTime, "DoEventAction"},
                 {"eat", FishModel::EatLength, "EndDoAction"}};
    c->initial = "idle";
    return c;
}

} // namespace

// The five parts placed directly under root must be created in the order of Part, and root must
// have no children beforehand, or the clips would move the wrong objects. Fins, eyes and the
// dorsal hang under other parts and do not shift those indices.
FishModel buildFishModel(SceneObject& root, engine::Color body, engine::Color fins) {
    auto sphere = engine::Mesh::sphere(24, 12);
    auto skin = lit(body), fin = lit(fins);
    auto& b = part(root, "Body", sphere, skin, {0, 0, 0}, {0.36f, 0.32f, 0.9f});
    // An unscaled joint at the root of the tail, with the visible fin set off behind it, so that
    // rotation swings the fin about its attachment and not its own centre. The side fins work the
    // same way.
    auto& tail = part(root, "Tail", nullptr, nullptr, {0, 0, -0.4f}, vec3(1));
    part(tail, "Fin", sphere, fin, {0, 0, -0.14f}, {0.04f, 0.42f, 0.3f});
    auto& left = part(root, "FinLeft", nullptr, nullptr, {-0.16f, -0.04f, 0.05f}, vec3(1));
    part(left, "Fin", sphere, fin, {-0.08f, 0, 0}, {0.18f, 0.03f, 0.12f});
    auto& right = part(root, "FinRight", nullptr, nullptr, {0.16f, -0.04f, 0.05f}, vec3(1));
    part(right, "Fin", sphere, fin, {0.08f, 0, 0}, {0.18f, 0.03f, 0.12f});
    // A child of root that no clip addresses, so it stays put while the body lunges.
    auto& mouth = part(root, "Mouth", nullptr, nullptr, {0, 0, 0.46f}, vec3(1));
    // Eyes ride on the body, so they follow the lunge.
    auto eye = lit({0.05f, 0.05f, 0.08f, 1});
    // Positions are in the body's scaled space: 0.42 sideways is 0.42 x 0.36, about 0.15 units,
    // and 0.3 forward is 0.27.
    for (float side : {-1.0f, 1.0f})
        part(b, "Eye", sphere, eye, {side * 0.42f, 0.18f, 0.3f}, {0.16f, 0.18f, 0.07f});
    part(b, "Dorsal", sphere, fin, {0, 0.48f, -0.05f}, {0.06f, 0.4f, 0.45f});

    auto& animator = root.add<engine::Animator>();
    animator.setController(controller());
    // The three swim clips share one length and beat count, so their keys line up in time when
    // they are blended.
    animator.addClip(swimClip("swim_straight", 0, 22, 0.6f));
    animator.addClip(swimClip("swim_left", 14, 18, 0.6f));
    animator.addClip(swimClip("swim_right", -14, 18, 0.6f));
    animator.addClip(swimClip("idle", 0, 8, 1.6f));
    animator.addClip(eatClip());
    return {&root, &mouth};
}

} // namespace VarnelStudio::Tools
