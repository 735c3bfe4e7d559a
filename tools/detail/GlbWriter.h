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
    int addMesh(const std::string& name, const Mesh& mesh, int material);
    // parent -1 makes a root node of the scene.
    int addNode(const std::string& name, int mesh, int parent, const NodeTransform& transform = {});
    int addAnimation(const std::string& name);
    void addRotationChannel(int animation, int node, const std::vector<float>& times,
                            const std::vector<glm::quat>& rotations);
    void addTranslationChannel(int animation, int node, const std::vector<float>& times,
                               const std::vector<glm::vec3>& translations);

    std::string write() const;

private:
    struct Model;
    std::unique_ptr<Model> _model;
};

} // namespace tools::detail
