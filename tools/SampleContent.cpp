#include "tools/SampleContent.h"

#include "tools/detail/GlbWriter.h"
#include "tools/detail/MarkerArt.h"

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

glm::quat aroundY(float degrees) {
    return glm::angleAxis(glm::radians(degrees), glm::vec3(0, 1, 0));
}
glm::quat aroundX(float degrees) {
    return glm::angleAxis(glm::radians(degrees), glm::vec3(1, 0, 0));
}
glm::quat aroundZ(float degrees) {
    return glm::angleAxis(glm::radians(degrees), glm::vec3(0, 0, 1));
}

struct FishParts {
    int body, tail, dorsal, pectoral, eye;
};

constexpr float kFishLength = 0.10f;

FishParts fishParts(GlbWriter& w, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> hue(0.0f, 1.0f);
    float warm = 0.6f + 0.4f * hue(rng);
    int scales = w.addTexture(detail::scalesPng(seed, 128), "image/png");
    int skin = w.addMaterial("fish_scales", {1.0f, warm, 0.35f, 1.0f}, 0.1f, 0.45f, scales);
    int finMaterial = w.addMaterial("fish_fin", {1.0f, 0.45f * warm, 0.1f, 0.85f}, 0.0f, 0.6f);
    int eyeMaterial = w.addMaterial("fish_eye", {0.02f, 0.02f, 0.03f, 1.0f}, 0.3f, 0.1f);

    const float L = kFishLength;
    Mesh body = detail::lathe(L, 0.42f * L, 0.26f * L, 24, 20, [](float t) {
        return std::pow(std::sin(3.14159265f * t), 0.6f) * (0.55f + 0.45f * t);
    });
    Mesh tail = detail::fin(
        {{0, 0}, {-0.32f * L, -0.28f * L}, {-0.22f * L, 0}, {-0.32f * L, 0.28f * L}}, 0.004f * L);
    Mesh dorsal =
        detail::fin({{-0.22f * L, 0}, {0.14f * L, 0}, {-0.08f * L, 0.2f * L}}, 0.004f * L);
    Mesh pectoral =
        detail::fin({{0, 0}, {-0.12f * L, -0.05f * L}, {-0.1f * L, 0.04f * L}}, 0.004f * L);
    Mesh eye = detail::ellipsoid(glm::vec3(0.035f * L), 10, 8);
    return {w.addMesh("fish_body", body, skin), w.addMesh("fish_tail", tail, finMaterial),
            w.addMesh("fish_dorsal_fin", dorsal, finMaterial),
            w.addMesh("fish_pectoral_fin", pectoral, finMaterial),
            w.addMesh("fish_eye", eye, eyeMaterial)};
}

// One fish under `parent`; its tail wags in `animation`, starting at `phase` of the cycle.
int addFish(GlbWriter& w, const FishParts& parts, int parent, const std::string& name,
            const NodeTransform& where, int animation, float phase) {
    const float L = kFishLength;
    int fish = w.addNode(name, -1, parent, where);
    w.addNode("body", parts.body, fish);
    int tail = w.addNode("tail", parts.tail, fish, {{-0.47f * L, 0, 0}});
    w.addNode("dorsal_fin", parts.dorsal, fish, {{0, 0.19f * L, 0}});
    w.addNode("pectoral_fin_left", parts.pectoral, fish,
              {{0.12f * L, -0.05f * L, 0.12f * L}, aroundY(-30)});
    w.addNode("pectoral_fin_right", parts.pectoral, fish,
              {{0.12f * L, -0.05f * L, -0.12f * L}, aroundY(30)});
    w.addNode("eye_left", parts.eye, fish, {{0.33f * L, 0.05f * L, 0.085f * L}});
    w.addNode("eye_right", parts.eye, fish, {{0.33f * L, 0.05f * L, -0.085f * L}});

    std::vector<float> times;
    std::vector<glm::quat> wag;
    for (int k = 0; k <= 8; ++k) {
        float t = float(k) / 8.0f;
        times.push_back(t * 0.8f);
        wag.push_back(aroundY(28.0f * std::sin((t + phase) * 2.0f * 3.14159265f)));
    }
    w.addRotationChannel(animation, tail, times, wag);
    return fish;
}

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
                dir =
                    glm::normalize(dir + glm::vec3(unit(rng), 0.3f * unit(rng), unit(rng)) * 0.25f);
                p += dir * (length / 5.0f);
                path.push_back(p);
            }
            branches.append(detail::tube(path, radius, radius * 0.65f, 8));
            if (depth == 0) {
                polyps.append(detail::ellipsoid(glm::vec3(radius * 1.3f), 8, 6),
                              glm::translate(glm::mat4(1.0f), p));
                return;
            }
            int children = 2 + int(rng() % 2);
            for (int c = 0; c < children; ++c) {
                glm::vec3 side =
                    glm::normalize(glm::vec3(unit(rng), 0.8f + 0.2f * unit(rng), unit(rng)));
                grow(p, glm::normalize(dir + side), length * 0.72f, radius * 0.65f, depth - 1);
            }
        };
    for (int trunk = 0; trunk < 3; ++trunk) {
        glm::vec3 base(0.02f * unit(rng), 0.01f, 0.02f * unit(rng));
        grow(base, glm::normalize(glm::vec3(0.3f * unit(rng), 1.0f, 0.3f * unit(rng))), 0.05f,
             0.006f, 2);
    }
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

void bob(GlbWriter& w, int animation, int node, glm::vec3 at, float lift, float phase) {
    std::vector<float> times;
    std::vector<glm::vec3> path;
    for (int k = 0; k <= 8; ++k) {
        float t = float(k) / 8.0f;
        times.push_back(t * 2.4f);
        path.push_back(at + glm::vec3(0, lift * std::sin((t + phase) * 2.0f * 3.14159265f), 0));
    }
    w.addTranslationChannel(animation, node, times, path);
}

} // namespace

std::string sampleBundle(const std::string& rootName, SampleModel model, std::uint32_t seed) {
    GlbWriter w;
    int root = w.addNode(rootName, -1, -1);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    switch (model) {
    case SampleModel::Fish: {
        auto parts = fishParts(w, seed);
        int swim = w.addAnimation("swim");
        addFish(w, parts, root, "fish", {{0, 0.04f, 0}}, swim, 0.0f);
        break;
    }
    case SampleModel::Coral:
        w.addNode("rock", rockMesh(w), root);
        w.addNode("coral", coralMesh(w, seed), root, {{0, 0.008f, 0}});
        break;
    case SampleModel::Shell: {
        w.addNode("shell", shellMesh(w, seed), root, {{0, 0.02f, 0}, aroundZ(80) * aroundX(15)});
        w.addNode("pearl", pearlMesh(w), root, {{0.03f, 0.006f, 0.02f}});
        break;
    }
    case SampleModel::ReefScene:
    case SampleModel::CoralGarden: {
        bool reef = model == SampleModel::ReefScene;
        w.addNode("seabed", seabedMesh(w, seed), root);
        int rock = rockMesh(w), coral = coralMesh(w, seed), shell = shellMesh(w, seed + 1);
        int corals = reef ? 2 : 4, shells = reef ? 3 : 1, fishes = reef ? 3 : 1;
        for (int i = 0; i < corals; ++i) {
            glm::vec3 at(0.15f * unit(rng), 0, 0.15f * unit(rng));
            int group =
                w.addNode("coral_" + std::to_string(i), -1, root,
                          {at, aroundY(90.0f * unit(rng)), glm::vec3(0.8f + 0.3f * unit(rng))});
            w.addNode("rock", rock, group);
            w.addNode("coral", coral, group, {{0, 0.008f, 0}});
        }
        for (int i = 0; i < shells; ++i)
            w.addNode("shell_" + std::to_string(i), shell, root,
                      {{0.18f * unit(rng), 0.015f, 0.18f * unit(rng)},
                       aroundY(180.0f * unit(rng)) * aroundZ(80)});
        auto parts = fishParts(w, seed + 2);
        int swim = w.addAnimation("swim");
        for (int i = 0; i < fishes; ++i) {
            glm::vec3 at(0.12f * unit(rng), 0.08f + 0.03f * float(i), 0.12f * unit(rng));
            int fish = addFish(w, parts, root, "fish_" + std::to_string(i),
                               {at, aroundY(120.0f * float(i))}, swim, 0.3f * float(i));
            bob(w, swim, fish, at, 0.01f, 0.25f * float(i));
        }
        break;
    }
    }
    return w.write();
}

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
        if (!out) throw std::runtime_error("sample: cannot write " + path.string());
    };
    SampleSummary summary;
    std::uint32_t seed = 1;
    for (auto& p : products) {
        std::string name = p.name;
        auto jpeg = sampleMarker(name, p.theme, 100 + seed, p.width, p.height);
        save(dir / "markers" / (name + ".jpg"), jpeg.data(), jpeg.size());
        auto bundle = sampleBundle(name, p.model, seed);
        save(dir / "bundles" / name, bundle.data(), bundle.size());
        summary.markers.push_back(name);
        summary.bundles.push_back(name);
        if (p.vr) {
            auto vr = sampleBundle(name + "_vr", p.vrModel, seed + 50);
            save(dir / "bundles" / (name + "_vr"), vr.data(), vr.size());
            summary.bundles.push_back(name + "_vr");
        }
        ++seed;
    }
    return summary;
}

} // namespace tools
