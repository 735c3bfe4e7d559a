#pragma once
// Draws a mesh with a material per submesh. Shared materials are used as they are, so changing
// one changes every renderer that uses it; material() and materials() give this renderer its own
// copies (made on first access, then kept), so changing those leaves the shared ones alone.
// A mesh with morph targets is drawn with this view's weights blended in, on the CPU, into a
// copy of the mesh that this view keeps (weights all 0: the shared mesh itself).
#include "engine/animation/MorphWeights.h"
#include "engine/assets/Material.h"
#include "engine/assets/Mesh.h"
#include "engine/core/Component.h"
#include "engine/core/Fields.h"

#include <memory>
#include <vector>

namespace engine {

class MeshView : public BehaviourComponent<MeshView>, public MorphWeights {
public:
    MeshView() = default;
    // A copy shares the materials but none of them counts as its own yet.
    MeshView(const MeshView& other);
    ~MeshView() override;

    const std::shared_ptr<Mesh>& mesh() const { return _mesh; }
    void setMesh(std::shared_ptr<Mesh> mesh) { _mesh = std::move(mesh); }

    // The first material, or nullptr.
    std::shared_ptr<Material> commonMaterial() const;
    void setCommonMaterial(std::shared_ptr<Material> material);
    const std::vector<std::shared_ptr<Material>>& commonMaterials() const { return _materials; }
    void setCommonMaterials(std::vector<std::shared_ptr<Material>> materials);

    // This renderer's own copy of the first material; nullptr when there is none.
    std::shared_ptr<Material> material();
    // Uses `material` as this renderer's own first material (no further copy is made of it).
    void setMaterial(std::shared_ptr<Material> material);
    // A new array of this renderer's own copies of all its materials.
    std::vector<std::shared_ptr<Material>> materials();
    void setMaterials(std::vector<std::shared_ptr<Material>> materials);

    bool isOwnMaterial(int index) const;

    // Morph target weights, one per target of the mesh; unset ones read as their default.
    int morphTargetCount() const override;
    float morphWeight(int target) const override;
    void setMorphWeight(int target, float weight) override;
    float defaultMorphWeight(int target) const override;
    // The content's own weights; the current weights start from them.
    void setDefaultMorphWeights(std::vector<float> weights);
    // What is drawn: mesh() with the morph weights blended in. Needs mesh().
    const Mesh& drawnMesh() const;

protected:
    void onEnabled() override;
    void onDisabled() override;

private:
    std::shared_ptr<Material>& ownCopy(std::size_t index);
    void pruneOwn();

    std::shared_ptr<Mesh> _mesh;
    std::vector<std::shared_ptr<Material>> _materials;
    std::vector<const Material*> _own; // materials this renderer made or was given as its own
    std::vector<float> _morphWeights, _morphDefaults;
    mutable std::shared_ptr<Mesh> _morphed; // this view's blended copy
    mutable const Mesh* _morphedFrom = nullptr;
    mutable std::uint64_t _morphedRevision = 0;
    mutable bool _morphDirty = true;

    ENGINE_SETTINGS(_mesh, _materials)
};

} // namespace engine
