#pragma once
// Builds a glTF 2.0 binary file node by node: meshes, PBR materials, textures, animations.
#include "tools/detail/Mesh.h"

#include <glm/gtc/quaternion.hpp>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace tools::detail {

struct NodeTransform {
    glm::vec3 translation{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 scale{1.0f};
};

struct MaterialLook {
    std::string name;
    std::array<float, 4> baseColor{1, 1, 1, 1};
    float metallic = 0;
    float roughness = 1;
    int baseTexture = -1;
    int normalTexture = -1;
    int emissiveTexture = -1;
    std::array<float, 3> emissive{0, 0, 0};
    std::string alphaMode = "OPAQUE"; // "MASK", "BLEND"
    float alphaCutoff = 0.5f;
    bool doubleSided = true;
};

// Joints and weights of one vertex: up to four joint indices of the skin.
struct VertexSkin {
    std::array<std::uint16_t, 4> joints{0, 0, 0, 0};
    glm::vec4 weights{1, 0, 0, 0};
};

struct MeshPart {
    const Mesh* mesh;
    int material;
};

class GlbWriter {
public:
    GlbWriter();
    ~GlbWriter();
    GlbWriter(const GlbWriter&) = delete;
    GlbWriter& operator=(const GlbWriter&) = delete;

    // `encoded` is a PNG or JPEG file; `mimeType` says which.
    int addTexture(const std::vector<unsigned char>& encoded, const std::string& mimeType);
    int addMaterial(const std::string& name, std::array<float, 4> baseColor, float metallic,
                    float roughness, int texture = -1);
    int addMaterial(const MaterialLook& look);
    int addMesh(const std::string& name, const Mesh& mesh, int material);
    // One primitive per part; `skin` (empty, or one entry per vertex of every part, in order)
    // adds JOINTS_0 and WEIGHTS_0.
    int addMesh(const std::string& name, const std::vector<MeshPart>& parts,
                const std::vector<VertexSkin>& skin = {});
    // Joints (nodes) and their inverse bind matrices; the skin of `node`.
    int addSkin(int node, const std::vector<int>& joints,
                const std::vector<glm::mat4>& inverseBind);
    // A node with a matrix instead of translation, rotation and scale.
    int addMatrixNode(const std::string& name, int mesh, int parent, const glm::mat4& matrix);
    // Extras of a node, as a JSON object text.
    void setNodeExtras(int node, const std::string& json);
    // parent -1 makes a root node of the scene.
    int addNode(const std::string& name, int mesh, int parent, const NodeTransform& transform = {});
    int addAnimation(const std::string& name);
    void addRotationChannel(int animation, int node, const std::vector<float>& times,
                            const std::vector<glm::quat>& rotations);
    void addTranslationChannel(int animation, int node, const std::vector<float>& times,
                               const std::vector<glm::vec3>& translations);

    // "translation", "rotation" (x, y, z, w) or "scale"; "LINEAR", "STEP" or "CUBICSPLINE"
    // (then three values per key: in-tangent, value, out-tangent).
    void addChannel(int animation, int node, const std::string& path,
                    const std::vector<float>& times, const std::vector<glm::vec4>& values,
                    const std::string& interpolation);

    std::string write() const;

private:
    struct Model;
    std::unique_ptr<Model> _model;
};

} // namespace tools::detail
