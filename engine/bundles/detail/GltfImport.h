#pragma once
// The glTF side of bundles: parses a GLB (tinygltf), checks it, and turns one node's subtree
// into engine resources converted to the engine's left-handed space. Pure CPU work, safe on a
// worker thread; the scene objects are built from TemplateData on the main thread.
#include "engine/animation/AnimationClip.h"
#include "engine/assets/Material.h"
#include "engine/assets/Mesh.h"
#include "engine/assets/Texture.h"
#include "engine/bundles/ColliderShape.h"

#include <glm/mat4x4.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace engine::detail {

// Limits past which a file is refused rather than read.
inline constexpr std::size_t MaxGlbBytes = 512u << 20;
inline constexpr std::size_t MaxElements = 1u << 24; // per accessor
inline constexpr int MaxTextureSide = 8192;
inline constexpr std::size_t MaxMorphTargets = 64;      // per mesh
inline constexpr std::size_t MaxMorphValues = 1u << 22; // targets × vertices, per mesh

struct ParsedModel;

// The parsed file, or nullptr with `error` set.
std::shared_ptr<const ParsedModel> parseGlb(std::span<const std::uint8_t> bytes,
                                            std::string& error);
std::vector<std::string> nodeNames(const ParsedModel& model);
// What the file's parse had to say that did not refuse it: ignored extensions, parser notes.
const std::vector<std::string>& warnings(const ParsedModel& model);

// What a file holds, counted from the parsed file (textures by their headers).
struct ModelSummary {
    int meshes = 0, primitives = 0, triangles = 0, skins = 0, joints = 0;
    std::vector<std::pair<std::string, float>> animations;      // name, duration in seconds
    std::vector<std::pair<std::string, std::string>> materials; // name, "opaque"/"mask"/"blend"
    std::vector<std::pair<int, int>> textures;                  // width, height (0 if unreadable)
    int colliders = 0;
    std::vector<std::string> animatorStates;
    int morphTargets = 0; // the most any primitive has
    int lights = 0;
    std::vector<std::string> extensionsUsed, extensionsRequired, extensionsUnsupported;
};
ModelSummary summarize(const ParsedModel& model);
bool hasNode(const ParsedModel& model, const std::string& name);

struct NodeData {
    std::string name;
    vec3 translation{0};
    quat rotation{1, 0, 0, 0};
    vec3 scale{1};
    int mesh = -1; // into TemplateData::meshes
    int skin = -1; // into TemplateData::skins
    std::vector<int> children;
    std::optional<ColliderData> collider;
    std::string animatorJson;        // the "animator" object of the extras, or empty
    std::string description;         // the "description" text of the extras, or empty
    std::vector<float> morphWeights; // the node's own default weights; empty: the mesh's
    struct Light {
        int type = 0; // 0 directional, 1 point, 2 spot
        vec3 color{1};
        float intensity = 1, range = 0;
        float inner = 0, outer = 45; // degrees
        std::string name;
    };
    std::optional<Light> light;
};

struct MeshData {
    std::shared_ptr<Mesh> mesh;
    std::vector<int> materials;        // per submesh, into TemplateData::materials
    std::vector<float> defaultWeights; // of its morph targets; empty: all 0
};

struct SkinData {
    std::vector<int> joints; // node indices of the template; -1: outside it
    std::vector<glm::mat4> inverseBind;
};

struct ClipData {
    std::shared_ptr<AnimationClip> clip;
    // Channels keep node indices here; the builder turns them into paths from the animator.
    std::vector<int> channelNodes;
};

struct TemplateData {
    std::vector<NodeData> nodes; // [0] is the template root; parents come before children
    std::vector<int> parents;    // -1 for the root
    std::vector<MeshData> meshes;
    std::vector<std::shared_ptr<Material>> materials;
    std::vector<std::shared_ptr<Texture>> textures;
    std::vector<SkinData> skins;
    std::vector<ClipData> clips;
    // What of the file the template leaves out (clips or joints outside its subtree).
    std::vector<std::string> warnings;
};

// The subtree of the first node called `name`; nullptr with `error` set when it is missing or
// anything in it is out of range.
std::shared_ptr<TemplateData> importTemplate(const ParsedModel& model, const std::string& name,
                                             std::string& error);

// glTF (right-handed, +Y up, +Z front) to the engine (left-handed, +Y up, +Z forward, +X
// right): X is mirrored.
inline vec3 toEngine(vec3 v) {
    return {-v.x, v.y, v.z};
}
inline quat toEngine(quat q) {
    return {q.w, q.x, -q.y, -q.z};
}
glm::mat4 toEngine(const glm::mat4& m);

} // namespace engine::detail
