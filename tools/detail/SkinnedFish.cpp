/*
 * Adds a skinned, animated fish to a GLB in three stages: shared meshes and materials, then a node
 * tree for one fish, then clips moving a list of fishes. fishLook returns mesh indices,
 * addSkinnedFish hangs them on a new joint chain and returns node indices, and addFishClips aims
 * its channels at those nodes. The calls must therefore run in that order on the same GlbWriter.
 * JointX ties the stages together: skin weights, rest offsets, inverse bind matrices and the eat
 * clip's rest position all come from it.
 */
#include "tools/detail/SkinnedFish.h"

#include "tools/detail/MarkerArt.h"

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <random>

namespace tools::detail {
namespace {

// The collider in addSkinnedFish has its sizes written out as plain numbers, so they do not follow
// a change here.
constexpr float L = 0.10f; // fish length, metres
constexpr float Pi = 3.14159265f;
// Spine joints along X (the fish faces +X), head first, as offsets from the fish's origin.
constexpr float JointX[4] = {0.2f * L, 0.0f, -0.22f * L, -0.44f * L};

// A positive angle turns +X towards -Z, so a joint's children, which lie towards -X, swing to +Z.
glm::quat yaw(float degrees) {
    return glm::angleAxis(glm::radians(degrees), glm::vec3(0, 1, 0));
}

// Spelled out by name because glm's quaternion constructor takes w first, while glTF stores
// rotations with w last.
glm::vec4 xyzw(glm::quat q) {
    return {q.x, q.y, q.z, q.w};
}

// Blends linearly between the two joints around x, and rigidly follows the end joint beyond either
// end. For x = -0.011, halfway between joints 1 and 2 (0 and -0.022), u is 0.5 and both get half
// the weight.
VertexSkin skinAt(float x) {
    VertexSkin s;
    if (x >= JointX[0]) return s;
    if (x <= JointX[3]) {
        s.joints = {3, 0, 0, 0};
        return s;
    }
    // Neighbouring spans share an end point, so an x exactly on an inner joint matches twice and
    // the later match wins. Both give that joint the full weight: at x = 0 the first pass yields
    // weight 1 on joint 1 as the second entry, the next yields it as the first.
    for (std::uint16_t i = 0; i < 3; ++i)
        if (x <= JointX[i] && x >= JointX[i + 1]) {
            float u = (JointX[i] - x) / (JointX[i] - JointX[i + 1]);
            s.joints = {i, std::uint16_t(i + 1), 0, 0};
            s.weights = {1 - u, u, 0, 0};
        }
    return s;
}

} // namespace

FishLook fishLook(GlbWriter& w, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> hue(0.0f, 1.0f);
    // Lies between 0.6 and 1.0 and scales the green of both body and tail, so their tints shift
    // together: 0.8 gives 0.8 and 0.44.
    const float warm = 0.6f + 0.4f * hue(rng);
    MaterialLook skin;
    skin.name = "fish_scales";
    skin.baseColor = {1.0f, warm, 0.35f, 1.0f};
    skin.metallic = 0.1f;
    skin.roughness = 0.45f;
    skin.baseTexture = w.addTexture(scalesPng(seed, 128), "image/png");
    // Takes the same size as the colour map, whose scale layout it has to line up with. It needs
    // no seed.
    skin.normalTexture = w.addTexture(scalesNormalPng(128), "image/png");
    skin.emissiveTexture = w.addTexture(glowJpeg(seed, 64), "image/jpeg");
    skin.emissive = {0.35f, 0.3f, 0.15f};
    skin.doubleSided = false;
    int body = w.addMaterial(skin);

    // Added once and shared by the tail and fin materials.
    int rays = w.addTexture(finRaysPng(64), "image/png");
    MaterialLook tailFin;
    tailFin.name = "fish_tail";
    tailFin.baseColor = {1.0f, 0.55f * warm, 0.15f, 1.0f};
    tailFin.roughness = 0.6f;
    tailFin.baseTexture = rays;
    // Masked texels are either drawn or dropped, so the tail needs no depth sorting, unlike the
    // blended fins.
    tailFin.alphaMode = "MASK";
    int tail = w.addMaterial(tailFin);
    // Copied after the tail look is complete, so a change to the tail's colour, roughness or
    // texture reaches the fins too.
    MaterialLook finLook = tailFin;
    finLook.name = "fish_fin";
    finLook.alphaMode = "BLEND";
    int finMaterial = w.addMaterial(finLook);
    int eyeMaterial = w.addMaterial("fish_eye", {0.02f, 0.02f, 0.03f, 1.0f}, 0.3f, 0.1f);

    Mesh bodyMesh = lathe(L, 0.42f * L, 0.26f * L, 24, 20, [](float t) {
        return std::pow(std::sin(Pi * t), 0.6f) * (0.55f + 0.45f * t);
    });
    Mesh tailMesh = fin(
        {{0, 0}, {-0.32f * L, -0.28f * L}, {-0.22f * L, 0}, {-0.32f * L, 0.28f * L}}, 0.004f * L);
    // The tail's primitive sits in the skinned mesh's space, its root buried in the body's tip at
    // the tail joint so it swings with it. The rays of the masked texture (the only part that
    // survives the cutoff) fan out from the bottom middle of the image: map that onto the root
    // and the image's top onto the lobes' ends, or the visible fin starts well behind the body.
    const float root = JointX[3];
    for (std::size_t i = 0; i < tailMesh.positions.size(); ++i) {
        auto& p = tailMesh.positions[i];
        // Must run before the shift below, because the mapping counts x from the fin's own root.
        // The root (0, 0) maps to (0.5, 1.0) and the upper lobe's end (-0.32 L, 0.28 L) to about
        // (0.85, 0.2).
        tailMesh.uvs[i] = {0.5f + p.y * 1.26f / L, 1.0f + p.x * 2.5f / L};
        p.x += root;
    }
    FishLook look;
    for (auto& p : bodyMesh.positions)
        look.skin.push_back(skinAt(p.x));
    // The whole fin rides on the tail joint, rigid.
    look.skin.insert(look.skin.end(), tailMesh.positions.size(), VertexSkin{{3, 0, 0, 0}});
    // The skin list holds one entry per vertex, body first and then tail, so the primitives must
    // stay in that same order.
    look.mesh = w.addMesh("fish_body", {{&bodyMesh, body}, {&tailMesh, tail}}, look.skin);
    // The fins and the eye are modelled around their own origins without skin weights;
    // addSkinnedFish places them as children of joints.
    look.dorsal = w.addMesh(
        "fish_dorsal_fin",
        fin({{-0.22f * L, 0}, {0.14f * L, 0}, {-0.08f * L, 0.2f * L}}, 0.004f * L), finMaterial);
    look.pectoral = w.addMesh(
        "fish_pectoral_fin",
        fin({{0, 0}, {-0.12f * L, -0.05f * L}, {-0.1f * L, 0.04f * L}}, 0.004f * L), finMaterial);
    look.eye = w.addMesh("fish_eye", ellipsoid(glm::vec3(0.035f * L), 10, 8), eyeMaterial);
    return look;
}

// Clip names here must match those given to addAnimation in addFishClips. Eating starts from any
// state, but only when the trigger fires while action_type is 2. A speed of exactly 0.5 meets
// neither swim condition, so the current state stays. The event at 0.45 falls on the furthest
// point of the eat clip's lunge.
std::string fishAnimatorJson() {
    return R"({
  "parameters": [
    {"name": "horizontal", "type": "float"}, {"name": "vertical", "type": "float"},
    {"name": "speed", "type": "float"}, {"name": "action", "type": "trigger"},
    {"name": "action_type", "type": "int"}],
  "initial": "idle",
  "states": [
    {"name": "idle", "clip": "idle"},
    {"name": "swim", "blend": {"x": "horizontal", "y": "vertical", "clips": [
      {"clip": "swim_left", "at": [-0.9, 0]}, {"clip": "swim_straight", "at": [0, 0]},
      {"clip": "swim_right", "at": [0.9, 0]}]}},
    {"name": "eat", "clip": "eat", "loop": false}],
  "transitions": [
    {"from": "idle", "to": "swim", "duration": 0.25,
     "conditions": [{"parameter": "speed", "mode": "greater", "value": 0.5}]},
    {"from": "swim", "to": "idle", "duration": 0.25,
     "conditions": [{"parameter": "speed", "mode": "less", "value": 0.5}]},
    {"from": "*", "to": "eat", "duration": 0.1,
     "conditions": [{"parameter": "action", "mode": "trigger"},
                    {"parameter": "action_type", "mode": "equals", "value": 2}]},
    {"from": "eat", "to": "idle", "duration": 0.2, "exitTime": 1.0}],
  "events": [
    {"clip": "eat", "time": 0.45, "method": "DoEventAction"},
    {"clip": "eat", "time": 1.0, "method": "EndDoAction"}]
})";
}

FishRig addSkinnedFish(GlbWriter& w, const FishLook& look, int parent, const std::string& name,
                       const NodeTransform& where, float phase) {
    FishRig rig;
    rig.phase = phase;
    rig.fish = w.addNode(name, -1, parent, where);
    int body = w.addNode("body", look.mesh, rig.fish);
    // Joint positions are stored relative to the parent, so the offsets are differences of JointX:
    // 0.02, -0.02, -0.022 and -0.022 along X, which add up to the tail's -0.044.
    rig.head = w.addNode("spine_head", -1, rig.fish, {{JointX[0], 0, 0}});
    rig.mid = w.addNode("spine_mid", -1, rig.head, {{JointX[1] - JointX[0], 0, 0}});
    rig.back = w.addNode("spine_back", -1, rig.mid, {{JointX[2] - JointX[1], 0, 0}});
    rig.tail = w.addNode("tail_base", -1, rig.back, {{JointX[3] - JointX[2], 0, 0}});
    std::vector<glm::mat4> inverseBind;
    // The joints have no rotation or scale at rest, so undoing the bind pose is just the opposite
    // shift. A rest rotation on a joint would have to be inverted here as well.
    for (float x : JointX)
        inverseBind.push_back(glm::translate(glm::mat4(1.0f), glm::vec3(-x, 0, 0)));
    // The order of this list gives the joint numbers that skinAt and the tail's fixed weights use.
    w.addSkin(body, {rig.head, rig.mid, rig.back, rig.tail}, inverseBind);

    // Fins and eyes ride on the joints; the pectoral fins carry matrices, as some tools write.
    w.addNode("dorsal_fin", look.dorsal, rig.mid, {{0, 0.19f * L, 0}});
    for (int side : {-1, 1}) {
        // Positions are counted from the fish's origin but the parent is the head joint, hence the
        // subtraction: 0.12 L becomes -0.08 L.
        glm::mat4 m = glm::translate(
            glm::mat4(1.0f), glm::vec3(0.12f * L - JointX[0], -0.05f * L, 0.12f * L * side));
        // Multiplied on the right, the rotation turns the fin about its own root before the shift
        // places it; `side` mirrors the angle.
        m = m * glm::mat4_cast(yaw(-30.0f * side));
        w.addMatrixNode(side < 0 ? "pectoral_fin_right" : "pectoral_fin_left", look.pectoral,
                        rig.head, m);
        w.addNode(side < 0 ? "eye_right" : "eye_left", look.eye, rig.head,
                  {{0.33f * L - JointX[0], 0.05f * L, 0.085f * L * side}});
    }
    // The animator text is spliced in as a JSON value, and the last brace closes the extras
    // object.
    w.setNodeExtras(rig.fish, R"({"collider": {"type": "capsule", "center": [0, 0, 0],
        "radius": 0.022, "height": 0.1, "axis": "x"}, "animator": )" +
                                  fishAnimatorJson() + "}");
    return rig;
}

void addFishClips(GlbWriter& w, const std::vector<FishRig>& fishes) {
    // Waves travel down the spine: mid, back and tail swing ever wider, each a little later.
    const float amplitude[3] = {4.0f, 10.0f, 22.0f};
    // Rotations add up along the chain. With a bend of 12 the joints lean 12, 12 and 6 degrees, 30
    // in all at the tail, and the wave swings around that.
    auto swim = [&](const char* name, float bend) {
        int clip = w.addAnimation(name);
        for (auto& f : fishes) {
            const int joints[3] = {f.mid, f.back, f.tail};
            for (int j = 0; j < 3; ++j) {
                std::vector<float> times;
                std::vector<glm::vec4> keys;
                // Nine keys for eight steps: the last repeats the first one full turn later, so
                // the loop closes without a jump.
                for (int k = 0; k <= 8; ++k) {
                    float t = float(k) / 8.0f;
                    times.push_back(t * 0.8f);
                    keys.push_back(xyzw(
                        yaw(bend * (j < 2 ? 1.0f : 0.5f) +
                            amplitude[j] * std::sin((t + f.phase) * 2 * Pi - 0.9f * float(j)))));
                }
                w.addChannel(clip, joints[j], "rotation", times, keys, "LINEAR");
            }
        }
    };
    swim("swim_straight", 0);
    swim("swim_left", 12);
    swim("swim_right", -12);

    // Idle: a slow, small wave as a cubic spline (tangents from the sine's slope).
    int idle = w.addAnimation("idle");
    for (auto& f : fishes) {
        const int joints[3] = {f.mid, f.back, f.tail};
        for (int j = 0; j < 3; ++j) {
            std::vector<float> times;
            std::vector<glm::vec4> keys;
            // Half the swing, in radians, because a quaternion holds half angles: the tail's 22
            // degrees become 7.7, then 3.85, about 0.067.
            const float period = 2.0f, a = glm::radians(amplitude[j] * 0.35f) * 0.5f;
            for (int k = 0; k <= 4; ++k) {
                float t = float(k) / 4.0f, phase = (t + f.phase) * 2 * Pi - 0.9f * float(j);
                times.push_back(t * period);
                // A small yaw (x, y, z, w) ≈ (0, sin(θ/2), 0, cos(θ/2)); θ/2 = a·sin(phase).
                float half = a * std::sin(phase), dhalf = a * std::cos(phase) * 2 * Pi / period;
                glm::vec4 value(0, std::sin(half), 0, std::cos(half));
                // The derivative of `value` per second, as glTF scales spline tangents by the time
                // between keys.
                glm::vec4 slope(0, std::cos(half) * dhalf, 0, -std::sin(half) * dhalf);
                // A spline key is stored as in-tangent, value, out-tangent. Equal tangents on both
                // sides keep the motion smooth through the key.
                keys.insert(keys.end(), {slope, value, slope});
            }
            w.addChannel(idle, joints[j], "rotation", times, keys, "CUBICSPLINE");
        }
    }

    // Eat: the head lunges forward and back (cubic spline), gulps (a stepped puff of the head)
    // while the tail beats fast.
    int eat = w.addAnimation("eat");
    for (auto& f : fishes) {
        const std::vector<float> lungeTimes{0.0f, 0.45f, 1.0f};
        // An animated translation replaces the node's own, so the keys start from the joint's rest
        // offset and not from zero. Zero tangents bring the head to a halt at both ends and at the
        // peak.
        const glm::vec4 zero(0), rest(JointX[0], 0, 0, 0), out(JointX[0] + 0.25f * L, 0, 0, 0);
        w.addChannel(eat, f.head, "translation", lungeTimes,
                     {zero, rest, zero, zero, out, zero, zero, rest, zero}, "CUBICSPLINE");
        // The puff holds from 0.4 to 0.6 seconds. The head is the root of the spine, so its scale
        // and lunge carry the rest of the skeleton along. The fourth component is filler.
        w.addChannel(eat, f.head, "scale", {0.0f, 0.4f, 0.6f, 1.0f},
                     {glm::vec4(1, 1, 1, 0), glm::vec4(1.12f, 1.12f, 1.12f, 0),
                      glm::vec4(1, 1, 1, 0), glm::vec4(1, 1, 1, 0)},
                     "STEP");
        std::vector<float> times;
        std::vector<glm::vec4> keys;
        // Two full beats in one second, starting and ending at zero yaw. The phase is not used, so
        // the fishes eat in step.
        for (int k = 0; k <= 10; ++k) {
            times.push_back(float(k) * 0.1f);
            keys.push_back(xyzw(yaw(30.0f * std::sin(float(k) * 0.1f * 4 * Pi))));
        }
        w.addChannel(eat, f.tail, "rotation", times, keys, "LINEAR");
    }
}

} // namespace tools::detail
