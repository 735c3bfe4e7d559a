#pragma once
// Draws a mesh with a material per submesh. Shared materials are used as they are, so changing
// one changes every renderer that uses it; material() and materials() give this renderer its own
// copies (made on first access, then kept), so changing those leaves the shared ones alone.
#include "engine/assets/Material.h"
#include "engine/assets/Mesh.h"
#include "engine/core/Component.h"
#include "engine/core/Fields.h"

#include <memory>
#include <vector>

namespace engine {

class MeshView : public Behaviour<MeshView> {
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

protected:
    void onEnabled() override;
    void onDisabled() override;

private:
    std::shared_ptr<Material>& ownCopy(std::size_t index);
    void pruneOwn();

    std::shared_ptr<Mesh> _mesh;
    std::vector<std::shared_ptr<Material>> _materials;
    std::vector<const Material*> _own; // materials this renderer made or was given as its own

    ENGINE_SETTINGS(_mesh, _materials)
};

} // namespace engine
