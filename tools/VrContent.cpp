/*
 * Builds GLB scenes around a viewer at the origin and adds description texts to finished GLB
 * files. sampleVrBundle turns a Layout into nodes under one root: seabed, corals, kelp, shells,
 * then schools of fish, with all motion in a single looping animation. Positions come from one
 * seeded generator, so the order of the sections and of the draws inside them is part of the
 * result. Corals and fronds seed generators of their own from the same seed. withDescription works
 * on the bytes of a GLB, rewriting its JSON chunk and the two lengths that depend on it, and
 * describeSampleProduct chooses the text for it.
 */
#include "tools/VrContent.h"

#include "tools/detail/GlbWriter.h"
#include "tools/detail/SkinnedFish.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <random>

namespace tools {
namespace {

using detail::GlbWriter;
using detail::Mesh;
using detail::NodeTransform;

constexpr float Pi = 3.14159265f;
constexpr float Floor = -1.8f;    // the seabed, below the viewer's eye
constexpr float ClipSeconds = 48; // the one looping clip: every circle closes within it
// A target, not the exact length: the swimming code fits a whole number of strokes into the clip,
// 48 / 0.9 = 53, so one takes about 0.906 s.
constexpr float StrokeSeconds = 0.9f;
constexpr float FishScale = 5; // the 10 cm sample fish, half a metre long

// A positive angle turns +X towards -Z; the placing and heading of the fish rely on that sign.
glm::quat aroundY(float degrees) {
    return glm::angleAxis(glm::radians(degrees), glm::vec3(0, 1, 0));
}
glm::quat aroundZ(float degrees) {
    return glm::angleAxis(glm::radians(degrees), glm::vec3(0, 0, 1));
}

// The result includes the surrounding quotes, so callers splice it into JSON text without adding
// their own.
std::string escaped(const std::string& text) {
    return nlohmann::json(text).dump();
}

// A seed must give the same scene on every machine, so every random number is drawn in a statement
// of its own: the compiler picks the order of a call's arguments (GCC takes the last first on
// x86-64, the first first on AArch64). The order below is the x86-64 one, in which the sample
// content was made.

// A rock with a coral on it, about `size` metres tall.
Mesh coralOnRock(std::uint32_t seed, float size, Mesh& rock) {
    // A generator of its own: however many numbers a coral takes, the one in sampleVrBundle does
    // not move.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    rock = detail::ellipsoid({0.5f * size, 0.2f * size, 0.4f * size}, 14, 8);
    Mesh coral;
    for (int branch = 0; branch < 7; ++branch) {
        const float startZ = unit(rng);
        const float startX = unit(rng);
        std::vector<glm::vec3> path{
            glm::vec3(0.1f * size * startX, 0.1f * size, 0.1f * size * startZ)};
        const float leanZ = unit(rng);
        const float leanX = unit(rng);
        // The fixed 1 for Y keeps the vector from having zero length; each axis leans by at most
        // 0.5, about 27 degrees.
        glm::vec3 dir = glm::normalize(glm::vec3(0.5f * leanX, 1, 0.5f * leanZ));
        for (int k = 0; k < 6; ++k) {
            const float z = unit(rng);
            const float x = unit(rng);
            // Bends the branch a little from its last direction, with a steady upward pull of 0.4
            // * 0.3 = 0.12. Normalizing again keeps all six steps at 0.16 * size, so a branch is
            // 0.96 * size long at most.
            dir = glm::normalize(dir + glm::vec3(x, 0.4f, z) * 0.3f);
            path.push_back(path.back() + dir * (size * 0.16f));
        }
        coral.append(detail::tube(path, 0.06f * size, 0.025f * size, 8));
        coral.append(detail::ellipsoid(glm::vec3(0.045f * size), 8, 6),
                     glm::translate(glm::mat4(1.0f), path.back()));
    }
    coral.computeNormals();
    return coral;
}

// One frond of kelp from the floor up, `height` metres.
Mesh kelpFrond(std::uint32_t seed, float height) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<glm::vec3> path;
    for (int k = 0; k <= 10; ++k) {
        const float t = float(k) / 10;
        // The large bends come from the seed, used as a phase; the random part only shifts X by up
        // to 5 cm.
        path.push_back({0.15f * std::sin(t * 5 + float(seed)) + 0.05f * unit(rng), t * height,
                        0.1f * std::cos(t * 4 + float(seed))});
    }
    Mesh m = detail::tube(path, 0.05f, 0.02f, 6);
    // Leaves sit at path points 1, 3, 5, 7 and 9. At 1.3 radians per index, neighbours are 2.6
    // radians (about 149 degrees) apart and do not stack up.
    for (int leaf = 1; leaf < 10; leaf += 2) {
        const glm::vec3 at = path[std::size_t(leaf)];
        m.append(detail::ellipsoid({0.22f, 0.02f, 0.07f}, 8, 4),
                 glm::rotate(glm::translate(glm::mat4(1.0f), at), float(leaf) * 1.3f,
                             glm::vec3(0, 1, 0)));
    }
    m.computeNormals();
    return m;
}

// One ring of fish. `turns` must not be zero, because the turning keys are divided by 8 * |turns|;
// being whole, it brings the school back to its start when the clip loops.
struct School {
    float radius; // metres from the viewer
    float height; // of the school's middle, metres from the eye
    int fish;
    int turns;        // whole turns within the clip; negative: the other way round
    const char* kind; // for the descriptions
    const char* text;
};

// The corals, kelp and shells are spread by dividing a full circle by these counts, so a count
// sets the spacing as well.
struct Layout {
    std::vector<School> schools;
    int corals;
    int kelp;
    int shells;
};

// Any value other than Reef gets the garden's layout, so a new scene needs a branch of its own
// here.
Layout layoutOf(VrScene scene) {
    if (scene == VrScene::Reef)
        return {{{3.0f, 0.1f, 5, 1, "Reef fish",
                  "Reef fish swim in schools: turning together makes them hard for a hunter to "
                  "follow."},
                 {4.2f, -0.7f, 4, -1, "Reef fish",
                  "Reef fish feed on plankton above the reef and shelter in the coral at night."}},
                8,
                6,
                5};
    return {{{3.4f, -0.3f, 4, 1, "Garden fish",
              "Fish of the coral garden keep to their own patch and chase off their neighbours."}},
            12,
            10,
            2};
}

} // namespace

std::string sampleVrBundle(const std::string& rootName, VrScene scene, std::uint32_t seed) {
    const Layout layout = layoutOf(scene);
    // Each draw shifts all later ones: one more number taken for a coral would move the kelp, the
    // shells and the fish too.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    GlbWriter w;
    const int root = w.addNode(rootName, -1, -1);
    // The state finds its animation by name, so "swim_around" must match the addAnimation call
    // below.
    w.setNodeExtras(root, R"({"animator": {"states": [{"name": "swim", "clip": "swim_around"}]}})");

    const int sand = w.addMaterial("sand", {0.78f, 0.70f, 0.52f, 1}, 0, 1);
    // Wide enough that its edge lies near the panorama's horizon.
    w.addNode("seabed", w.addMesh("seabed", detail::seabed(10, 16, 48, seed), sand), root,
              {{0, Floor, 0}, glm::quat(1, 0, 0, 0), {3, 1, 3}});

    // Corals on rocks in a ring beyond the fish, with a few nearer ones.
    const int rockLook = w.addMaterial("rock", {0.42f, 0.38f, 0.34f, 1}, 0, 0.95f);
    const float hues[][3] = {
        {0.95f, 0.42f, 0.52f}, {0.98f, 0.62f, 0.30f}, {0.62f, 0.45f, 0.90f}, {0.95f, 0.80f, 0.40f}};
    for (int i = 0; i < layout.corals; ++i) {
        Mesh rock;
        const float size = 1.2f + 0.5f * unit(rng);
        Mesh coral = coralOnRock(seed + 7u * std::uint32_t(i), size, rock);
        const float* hue = hues[i % 4];
        const int look =
            w.addMaterial("coral_" + std::to_string(i), {hue[0], hue[1], hue[2], 1}, 0, 0.8f);
        // Each coral stays within 0.4 of a slot from its place, so neighbours keep at least 0.2 of
        // a slot between them: with 8 corals, 9 of 45 degrees.
        const float angle = 2 * Pi * (float(i) + 0.4f * unit(rng)) / float(layout.corals);
        // Every third coral stands 1.2 to 3.6 m away, the others 3.8 to 6.2 m.
        const float distance = (i % 3 == 0 ? 2.4f : 5.0f) + 1.2f * unit(rng);
        const int group =
            w.addNode("coral_" + std::to_string(i), -1, root,
                      {{distance * std::cos(angle), Floor, distance * std::sin(angle)},
                       aroundY(180 * unit(rng))});
        w.addNode("rock", w.addMesh("rock_" + std::to_string(i), rock, rockLook), group);
        const int branches =
            w.addNode("branches", w.addMesh("coral_" + std::to_string(i), coral, look), group);
        // The box spans 0 to `size` above the group's origin, which lies on the floor: for size
        // 1.2 its centre is at 0.6.
        w.setNodeExtras(
            branches,
            R"({"collider": {"type": "box", "center": [0, )" + std::to_string(0.5f * size) +
                R"(, 0], "size": [)" + std::to_string(size) + ", " + std::to_string(size) + ", " +
                std::to_string(size) +
                R"(]}, "description": "Corals are animals: each branch is a colony of tiny polyps that build the reef."})");
    }

    // Kelp at the back, swaying in the clip.
    const int kelpLook = w.addMaterial("kelp", {0.35f, 0.55f, 0.20f, 1}, 0, 0.7f);
    const int anim = w.addAnimation("swim_around");
    for (int i = 0; i < layout.kelp; ++i) {
        // The shift of 0.3 radians (17 degrees) is less than half a slot even with 10 fronds (18
        // degrees), so fronds keep their order around the ring.
        const float angle = 2 * Pi * (float(i) + 0.5f) / float(layout.kelp) + 0.3f * unit(rng);
        const float distance = 6.0f + 1.5f * unit(rng);
        const int frond = w.addNode(
            "kelp_" + std::to_string(i),
            w.addMesh("kelp_" + std::to_string(i),
                      kelpFrond(seed + 31u * std::uint32_t(i), 3.2f + unit(rng)), kelpLook),
            root, {{distance * std::cos(angle), Floor, distance * std::sin(angle)}});
        std::vector<float> times;
        std::vector<glm::quat> sway;
        const int strokes = 12; // 4 s a sway
        // 49 keys, one a second, four to a sway. The last comes 12 whole sways after the first and
        // has the same angle, so the loop has no jump; adding i sets the fronds out of step.
        for (int k = 0; k <= strokes * 4; ++k) {
            const float t = ClipSeconds * float(k) / float(strokes * 4);
            times.push_back(t);
            sway.push_back(aroundZ(6 * std::sin(2 * Pi * float(k) / 4 + float(i))));
        }
        // An animated rotation replaces the node's own, so the frond is placed by translation
        // alone.
        w.addRotationChannel(anim, frond, times, sway);
    }

    const int shellLook = w.addMaterial("shell", {1.0f, 0.92f, 0.84f, 1}, 0.05f, 0.35f);
    const Mesh shellMesh = detail::seashell(0.3f, 48, 16);
    // One mesh serves all the shell nodes; only their transforms differ.
    const int shell = w.addMesh("shell", shellMesh, shellLook);
    for (int i = 0; i < layout.shells; ++i) {
        const float angle = 2 * Pi * float(i) / float(layout.shells) + unit(rng);
        const float distance = 2.0f + 0.6f * unit(rng);
        // aroundZ applies first: the shell is laid over by 80 degrees and then turned about the
        // vertical, so the random turn does not change how far it leans.
        const int node =
            w.addNode("shell_" + std::to_string(i), shell, root,
                      {{distance * std::cos(angle), Floor + 0.08f, distance * std::sin(angle)},
                       aroundY(180 * unit(rng)) * aroundZ(80)});
        w.setNodeExtras(node, R"({"collider": {"type": "sphere", "radius": 0.18},
            "description": "A sea snail's shell: it grows with the snail, one turn of the spiral at a time."})");
    }

    // The schools: each a node turning about the viewer, its fish facing the way they swim.
    const auto look = detail::fishLook(w, seed + 2);
    // Runs on across the schools, so fish names stay unique: in the reef, fish_0 to fish_4 and
    // then fish_5 to fish_8.
    int fishIndex = 0;
    for (std::size_t s = 0; s < layout.schools.size(); ++s) {
        const School& school = layout.schools[s];
        const int group = w.addNode("school_" + std::to_string(s), -1, root);
        std::vector<float> times;
        std::vector<glm::quat> turn;
        // Eight keys a turn are 45 degrees apart. Interpolation takes the shorter way between two
        // keys, so the gap must stay below 180 degrees; with keys at 0 and 360 degrees alone the
        // school would stand still.
        const int steps = 8 * std::abs(school.turns);
        for (int k = 0; k <= steps; ++k) {
            times.push_back(ClipSeconds * float(k) / float(steps));
            turn.push_back(aroundY(360.0f * float(school.turns) * float(k) / float(steps)));
        }
        w.addRotationChannel(anim, group, times, turn);
        for (int f = 0; f < school.fish; ++f) {
            // The factor 0.45 gathers the school on less than half of its circle: 5 fish are 32.4
            // degrees apart, give or take the random shift.
            const float angle = 2 * Pi * float(f) / float(school.fish) * 0.45f + 0.2f * unit(rng);
            const float r = school.radius + 0.35f * unit(rng);
            // Z is negated to agree with aroundY: this is the point a turn by `angle` carries +X
            // to.
            const glm::vec3 at{r * std::cos(angle), school.height + 0.35f * unit(rng),
                               -r * std::sin(angle)};
            // The fish's head is +X; a positive turn about Y carries it along (−sin, 0, −cos).
            const float heading = glm::degrees(angle) + (school.turns > 0 ? 90.0f : -90.0f);
            const float phase = float(fishIndex) * 0.37f;
            auto rig = detail::addSkinnedFish(w, look, group, "fish_" + std::to_string(fishIndex),
                                              {at, aroundY(heading), glm::vec3(FishScale)}, phase);
            // The capsule is in the fish's own units, before FishScale: 0.1 is the 10 cm body,
            // lying along X.
            w.setNodeExtras(rig.fish, R"({"collider": {"type": "capsule", "radius": 0.022,
                "height": 0.1, "axis": "x"}, "description": )" +
                                          escaped(std::string(school.kind) + ". " + school.text) +
                                          "}");
            // Strokes travel down the spine for the whole clip.
            const float amplitude[3] = {4.0f, 10.0f, 22.0f};
            const int joints[3] = {rig.mid, rig.back, rig.tail};
            // Rounded down to 53 whole strokes, so the last key repeats the pose of the first and
            // the clip loops smoothly.
            const int strokes = int(ClipSeconds / StrokeSeconds);
            for (int j = 0; j < 3; ++j) {
                std::vector<float> keyTimes;
                std::vector<glm::quat> keys;
                for (int k = 0; k <= strokes * 6; ++k) {
                    const float u = float(k) / 6;
                    keyTimes.push_back(ClipSeconds * float(k) / float(strokes * 6));
                    // Each joint lags the one before it by 0.9 radians and swings wider, which
                    // makes the wave run towards the tail; `phase` keeps the fish from beating in
                    // unison.
                    keys.push_back(
                        aroundY(amplitude[j] * std::sin((u + phase) * 2 * Pi - 0.9f * float(j))));
                }
                w.addRotationChannel(anim, joints[j], keyTimes, keys);
            }
            ++fishIndex;
        }
    }
    return w.write();
}

std::string withDescription(const std::string& glb, const std::string& node,
                            const std::string& text) {
    // Copies the bytes because they may be unaligned. GLB numbers are little-endian, so this and
    // `put` expect a little-endian machine.
    auto u32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        std::memcpy(&v, glb.data() + at, 4);
        return v;
    };
    // A GLB starts with magic, version and total length (4 bytes each), then the first chunk's
    // length at 12, its type at 16 and its data at 20.
    if (glb.size() < 20 || glb.compare(0, 4, "glTF") != 0 || glb.compare(16, 4, "JSON") != 0)
        return glb;
    const std::uint32_t jsonLength = u32(12);
    // Widened before adding: in 32 bits a huge length would wrap round to a small sum and pass.
    if (20 + std::size_t(jsonLength) > glb.size()) return glb;
    auto doc = nlohmann::json::parse(glb.substr(20, jsonLength), nullptr, false);
    if (doc.is_discarded() || !doc.contains("nodes")) return glb;
    bool found = false;
    // There is no early exit, so every node of that name gets the text; an older description is
    // replaced.
    for (auto& n : doc["nodes"])
        if (n.value("name", "") == node) {
            if (!n.contains("extras") || !n["extras"].is_object())
                n["extras"] = nlohmann::json::object();
            n["extras"]["description"] = text;
            found = true;
        }
    if (!found) return glb;
    std::string json = doc.dump();
    // Chunks must end on a multiple of 4, and JSON is padded with spaces: 101 bytes become 104,
    // while 100 stay 100.
    json.resize((json.size() + 3) / 4 * 4, ' ');
    // The following chunks move as they are: buffer offsets in the JSON count from the start of
    // the binary data, not of the file.
    const std::string rest = glb.substr(20 + jsonLength);
    std::string out = glb.substr(0, 20) + json + rest;
    const auto put = [&](std::size_t at, std::uint32_t v) { std::memcpy(out.data() + at, &v, 4); };
    // Both lengths count the padding, and the total can only be written once `out` is complete.
    put(8, std::uint32_t(out.size()));
    put(12, std::uint32_t(json.size()));
    return out;
}

// `name` is both the key of the table and the name of the node that receives the text.
std::string describeSampleProduct(const std::string& glb, const std::string& name) {
    static const std::pair<const char*, const char*> texts[] = {
        {"varnelar_tidegrid", "A reef fish. Its stripes break up its outline, so that a hunter "
                              "loses it among the coral."},
        {"varnelar_sampletidegrid", "Coral on a rock. Corals are animals: thousands of tiny "
                                    "polyps that build their own stone skeleton."},
        {"varnelar_orbitdeck", "A sea snail's shell, with its pearl. The shell grows with the "
                               "snail, one turn of the spiral at a time."},
        {"varnelar_reefcards", "A reef fish. It beats its tail in waves that travel down its "
                               "body from head to tail."},
    };
    for (auto& [product, text] : texts)
        if (name == product) return withDescription(glb, name, text);
    return glb;
}

} // namespace tools
