/*
 * Builds glTF models in memory from seeds and writes them, with marker pictures and sounds, into
 * one content folder. The mesh helpers each add materials and geometry to a GlbWriter and return a
 * mesh index, which sampleBundle hangs on nodes under one root before serialising the writer.
 * writeSampleContent walks a fixed product table, giving each marker and its bundle the same name
 * and deriving their seeds from one counter. Randomness comes from generators seeded locally, so
 * no random state is shared between calls; within a call, the order of the draws decides the
 * shape.
 */
#include "tools/SampleContent.h"

#include "tools/SampleSounds.h"
#include "tools/VrContent.h"

#include "tools/detail/GlbWriter.h"
#include "tools/detail/MarkerArt.h"
#include "tools/detail/SkinnedFish.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cmath>
#include <fstream>
#include <functional>
#include <random>
#include <stdexcept>

namespace tools {
namespace {

using detail::GlbWriter;
using detail::Mesh;
using detail::NodeTransform;

// A positive angle turns right-handed about +Y: 90 takes +X to -Z, and -90 takes +X to +Z.
glm::quat aroundY(float degrees) {
    return glm::angleAxis(glm::radians(degrees), glm::vec3(0, 1, 0));
}
glm::quat aroundX(float degrees) {
    return glm::angleAxis(glm::radians(degrees), glm::vec3(1, 0, 0));
}
glm::quat aroundZ(float degrees) {
    return glm::angleAxis(glm::radians(degrees), glm::vec3(0, 0, 1));
}

// A seed must give the same model on every machine, so every random number is drawn in a statement
// of its own: the compiler picks the order of a call's arguments (GCC takes the last first on
// x86-64, the first first on AArch64). The order below is the x86-64 one, in which the sample
// content was made.
int coralMesh(GlbWriter& w, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    Mesh branches;
    Mesh polyps;
    // Each branch bends a little at every step and splits near its end.
    std::function<void(glm::vec3, glm::vec3, float, float, int)> grow =
        [&](glm::vec3 start, glm::vec3 dir, float length, float radius, int depth) {
            std::vector<glm::vec3> path{start};
            glm::vec3 p = start;
            for (int i = 0; i < 5; ++i) {
                const float z = unit(rng);
                const float y = unit(rng);
                const float x = unit(rng);
                // The nudge is at most about 0.36 long, so the sum with the unit direction can't
                // reach zero and normalising is well defined. Renormalising also keeps every step
                // exactly a fifth of the branch's length. The smaller y factor makes branches
                // wander sideways more than up or down.
                dir = glm::normalize(dir + glm::vec3(x, 0.3f * y, z) * 0.25f);
                p += dir * (length / 5.0f);
                path.push_back(p);
            }
            // The tube narrows to 0.65 of its radius, the same factor that the recursive call
            // gives the children, so a child starts as thick as its parent ends: 0.006 for a
            // trunk, then 0.0039, then about 0.0025. Change both factors together.
            branches.append(detail::tube(path, radius, radius * 0.65f, 8));
            // Depth 0 is a tip: it gets a polyp and ends the recursion. From depth 2 with two or
            // three children a split, each trunk ends in 4 to 9 tips.
            if (depth == 0) {
                polyps.append(detail::ellipsoid(glm::vec3(radius * 1.3f), 8, 6),
                              glm::translate(glm::mat4(1.0f), p));
                return;
            }
            // This draw comes straight from the generator and advances it too, so adding, removing
            // or moving it changes every branch grown afterwards.
            int children = 2 + int(rng() % 2);
            for (int c = 0; c < children; ++c) {
                const float z = unit(rng);
                const float y = unit(rng);
                const float x = unit(rng);
                // The y part stays between 0.6 and 1, so the side direction always points upwards
                // and is never a zero vector.
                glm::vec3 side = glm::normalize(glm::vec3(x, 0.8f + 0.2f * y, z));
                grow(p, glm::normalize(dir + side), length * 0.72f, radius * 0.65f, depth - 1);
            }
        };
    for (int trunk = 0; trunk < 3; ++trunk) {
        const float baseZ = unit(rng);
        const float baseX = unit(rng);
        const float leanZ = unit(rng);
        const float leanX = unit(rng);
        glm::vec3 base(0.02f * baseX, 0.01f, 0.02f * baseZ);
        grow(base, glm::normalize(glm::vec3(0.3f * leanX, 1.0f, 0.3f * leanZ)), 0.05f, 0.006f, 2);
    }
    // Normals are computed while the mesh holds only tubes; the polyps are appended afterwards, so
    // this pass leaves theirs alone.
    branches.computeNormals();
    branches.append(polyps);
    int pink = w.addMaterial("coral", {0.95f, 0.42f, 0.52f, 1.0f}, 0.0f, 0.8f);
    return w.addMesh("coral_branches", branches, pink);
}

int rockMesh(GlbWriter& w) {
    int grey = w.addMaterial("rock", {0.45f, 0.4f, 0.36f, 1.0f}, 0.0f, 0.95f);
    return w.addMesh("rock", detail::ellipsoid({0.05f, 0.018f, 0.04f}, 16, 10), grey);
}

int shellMesh(GlbWriter& w, std::uint32_t seed) {
    // The texture is added first because the material refers to it by the index returned here.
    int stripes = w.addTexture(detail::stripesPng(seed, 128), "image/png");
    int nacre = w.addMaterial("shell", {1.0f, 0.95f, 0.88f, 1.0f}, 0.05f, 0.35f, stripes);
    return w.addMesh("shell", detail::seashell(0.06f, 96, 24), nacre);
}

int pearlMesh(GlbWriter& w) {
    int pearl = w.addMaterial("pearl", {0.97f, 0.97f, 1.0f, 1.0f}, 0.6f, 0.08f);
    return w.addMesh("pearl", detail::ellipsoid(glm::vec3(0.006f), 12, 8), pearl);
}

int seabedMesh(GlbWriter& w, std::uint32_t seed) {
    int sand = w.addMaterial("sand", {0.86f, 0.78f, 0.58f, 1.0f}, 0.0f, 1.0f);
    return w.addMesh("seabed", detail::seabed(0.25f, 12, 32, seed), sand);
}

// The sample models are about a tenth of a metre across; on a page they fill about a third of it.
constexpr float ContentOnPageScale = 3;

} // namespace

std::string sampleBundle(const std::string& rootName, SampleModel model, std::uint32_t seed,
                         float pageScale) {
    GlbWriter w;
    int root = w.addNode(rootName, -1, -1);
    // The scale sits on a child, so the node called rootName keeps an unscaled transform. From
    // here on root means that child, and everything added below it is scaled. With a pageScale of
    // 0 or less the models hang directly on the named node.
    if (pageScale > 0)
        root = w.addNode(rootName + "_model", -1, root,
                         {glm::vec3(0), glm::quat(1, 0, 0, 0), glm::vec3(pageScale)});
    // Used only to lay out the two scenes. coralMesh seeds a generator of its own, so a change in
    // how coral grows doesn't move anything placed here.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    switch (model) {
    case SampleModel::Fish: {
        auto look = detail::fishLook(w, seed);
        // The fish's head is its +X; on a page it faces the reader, as glTF's front does.
        const glm::quat facing = pageScale > 0 ? aroundY(-90) : glm::quat(1, 0, 0, 0);
        detail::addFishClips(
            w, {detail::addSkinnedFish(w, look, root, "fish", {{0, 0.04f, 0}, facing}, 0.0f)});
        break;
    }
    case SampleModel::Coral:
        w.addNode("rock", rockMesh(w), root);
        // The collider box is in the coral node's own space: centre 0.05 and height 0.1 make it
        // span 0 to 0.1 above that node, which itself sits 0.008 above the root.
        w.setNodeExtras(w.addNode("coral", coralMesh(w, seed), root, {{0, 0.008f, 0}}),
                        R"({"collider": {"type": "box", "center": [0, 0.05, 0],
                            "size": [0.12, 0.1, 0.12]}})");
        break;
    case SampleModel::Shell: {
        // The right-hand rotation applies first: the shell tilts 15 degrees about X, then rolls 80
        // about Z.
        int shell = w.addNode("shell", shellMesh(w, seed), root,
                              {{0, 0.02f, 0}, aroundZ(80) * aroundX(15)});
        w.setNodeExtras(shell, R"({"collider": {"type": "sphere", "radius": 0.035}})");
        w.addNode("pearl", pearlMesh(w), root, {{0.03f, 0.006f, 0.02f}});
        break;
    }
    case SampleModel::ReefScene:
    case SampleModel::CoralGarden: {
        bool reef = model == SampleModel::ReefScene;
        w.setNodeExtras(w.addNode("seabed", seabedMesh(w, seed), root),
                        R"({"collider": {"type": "mesh"}})");
        // Each mesh is stored once and its index is reused by all the nodes below, so further
        // corals or shells add nodes, not geometry.
        int rock = rockMesh(w), coral = coralMesh(w, seed), shell = shellMesh(w, seed + 1);
        int corals = reef ? 2 : 4, shells = reef ? 3 : 1, fishes = reef ? 3 : 1;
        for (int i = 0; i < corals; ++i) {
            const float z = unit(rng);
            const float x = unit(rng);
            glm::vec3 at(0.15f * x, 0, 0.15f * z);
            // Values inside braces are evaluated left to right, unlike call arguments, so the turn
            // (within 90 degrees either way) is drawn before the scale (0.5 to 1.1).
            int group =
                w.addNode("coral_" + std::to_string(i), -1, root,
                          {at, aroundY(90.0f * unit(rng)), glm::vec3(0.8f + 0.3f * unit(rng))});
            w.addNode("rock", rock, group);
            w.addNode("coral", coral, group, {{0, 0.008f, 0}});
        }
        // The braces fix the order of draws here as well: x, z, then the turn.
        for (int i = 0; i < shells; ++i)
            w.addNode("shell_" + std::to_string(i), shell, root,
                      {{0.18f * unit(rng), 0.015f, 0.18f * unit(rng)},
                       aroundY(180.0f * unit(rng)) * aroundZ(80)});
        auto look = detail::fishLook(w, seed + 2);
        // The rigs are collected so that one addFishClips call after the loop covers every fish.
        std::vector<detail::FishRig> rigs;
        for (int i = 0; i < fishes; ++i) {
            const float z = unit(rng);
            const float x = unit(rng);
            // Fish are stacked by index, at heights 0.08, 0.11 and 0.14, and headed 0, 120 and 240
            // degrees, so only x and z are random.
            glm::vec3 at(0.12f * x, 0.08f + 0.03f * float(i), 0.12f * z);
            rigs.push_back(detail::addSkinnedFish(w, look, root, "fish_" + std::to_string(i),
                                                  {at, aroundY(120.0f * float(i))},
                                                  0.3f * float(i)));
        }
        detail::addFishClips(w, rigs);
        break;
    }
    }
    return w.write();
}

// Themes repeat after four, so 5 gives the same as 1. The theme must not be negative, since the
// remainder would then be negative too.
std::vector<unsigned char> sampleMarker(const std::string& title, int theme, std::uint32_t seed,
                                        int width, int height) {
    return detail::markerJpeg(static_cast<detail::MarkerTheme>(theme % 4), title, seed, width,
                              height);
}

SampleSummary writeSampleContent(const std::filesystem::path& dir) {
    struct Product {
        const char* name;
        int theme;
        int width, height;
        SampleModel model;
        bool vr;
        // Read only when vr is true; the other rows just repeat their model here.
        SampleModel vrModel;
    };
    // The ocean puzzle, its sample page and two further products.
    static const Product products[] = {
        {"varnelar_tidegrid", 0, 1024, 768, SampleModel::Fish, true, SampleModel::ReefScene},
        {"varnelar_sampletidegrid", 1, 768, 768, SampleModel::Coral, true,
         SampleModel::CoralGarden},
        {"varnelar_orbitdeck", 2, 800, 600, SampleModel::Shell, false, SampleModel::Shell},
        {"varnelar_reefcards", 3, 640, 720, SampleModel::Fish, false, SampleModel::Fish},
    };
    std::filesystem::create_directories(dir / "markers");
    std::filesystem::create_directories(dir / "bundles");
    auto save = [](const std::filesystem::path& path, const void* data, std::size_t size) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(static_cast<const char*>(data), std::streamsize(size));
        // A failed open also leaves the stream in a failed state, so this one check covers both
        // opening and writing. The exception ends the whole run, and files saved earlier stay on
        // disk.
        if (!out) throw std::runtime_error("sample: cannot write " + path.string());
    };
    SampleSummary summary;
    // Products take seeds 1 to 4 by position, markers 101 to 104, and the VR bundles of the first
    // two 51 and 52. Inserting a row anywhere but at the end therefore changes the content of
    // every product after it.
    std::uint32_t seed = 1;
    for (auto& p : products) {
        std::string name = p.name;
        auto jpeg = sampleMarker(name, p.theme, 100 + seed, p.width, p.height);
        save(dir / "markers" / (name + ".jpg"), jpeg.data(), jpeg.size());
        auto bundle =
            describeSampleProduct(sampleBundle(name, p.model, seed, ContentOnPageScale), name);
        save(dir / "bundles" / name, bundle.data(), bundle.size());
        summary.markers.push_back(name);
        summary.bundles.push_back(name);
        if (p.vr) {
            // Any vrModel other than ReefScene gives the coral garden.
            auto vr = sampleVrBundle(name + "_vr",
                                     p.vrModel == SampleModel::ReefScene ? VrScene::Reef
                                                                         : VrScene::CoralGarden,
                                     seed + 50);
            save(dir / "bundles" / (name + "_vr"), vr.data(), vr.size());
            summary.bundles.push_back(name + "_vr");
        }
        ++seed;
    }
    summary.sounds = writeSampleSounds(dir / "Sounds");
    return summary;
}

} // namespace tools
