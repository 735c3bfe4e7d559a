/*
 * Puts the view in the registry's renderer list while it is enabled and manages its material
 * slots. A slot holds a shared material until ownCopy() replaces it with a clone, whose address
 * goes into _own; isOwnMaterial() looks there, which is what stops a second clone. After slots are
 * replaced, pruneOwn() brings _own back in line with them.
 */
#include "engine/render/MeshView.h"

#include "engine/render/detail/Registry.h"

#include <algorithm>

namespace engine {

MeshView::MeshView(const MeshView& other)
    : Behaviour<MeshView>(other), _mesh(other._mesh), _materials(other._materials) {}

MeshView::~MeshView() {
    std::erase(detail::RenderRegistry::get().renderers, this);
}

void MeshView::onEnabled() {
    auto& list = detail::RenderRegistry::get().renderers;
    // Keeps a repeated enable from listing the view twice, which would put it in the draw list two
    // times.
    if (std::find(list.begin(), list.end(), this) == list.end()) list.push_back(this);
}

void MeshView::onDisabled() {
    std::erase(detail::RenderRegistry::get().renderers, this);
}

std::shared_ptr<Material> MeshView::commonMaterial() const {
    return _materials.empty() ? nullptr : _materials[0];
}

void MeshView::setCommonMaterial(std::shared_ptr<Material> material) {
    if (_materials.empty())
        _materials.push_back(std::move(material));
    else
        _materials[0] = std::move(material);
    pruneOwn();
}

void MeshView::setCommonMaterials(std::vector<std::shared_ptr<Material>> materials) {
    _materials = std::move(materials);
    pruneOwn();
}

bool MeshView::isOwnMaterial(int index) const {
    // The sign is tested before the cast, which would turn -1 into a huge index.
    if (index < 0 || static_cast<std::size_t>(index) >= _materials.size()) return false;
    const Material* m = _materials[static_cast<std::size_t>(index)].get();
    return m && std::find(_own.begin(), _own.end(), m) != _own.end();
}

std::shared_ptr<Material>& MeshView::ownCopy(std::size_t index) {
    auto& slot = _materials[index];
    if (slot && !isOwnMaterial(static_cast<int>(index))) {
        // Only this slot is redirected; other holders of the shared material keep the original.
        slot = slot->clone();
        _own.push_back(slot.get());
    }
    return slot;
}

std::shared_ptr<Material> MeshView::material() {
    if (_materials.empty()) return nullptr;
    return ownCopy(0);
}

void MeshView::setMaterial(std::shared_ptr<Material> material) {
    setCommonMaterial(material);
    // Recording it as own makes material() return this very object instead of a clone.
    if (material) _own.push_back(material.get());
}

std::vector<std::shared_ptr<Material>> MeshView::materials() {
    for (std::size_t i = 0; i < _materials.size(); ++i)
        ownCopy(i);
    return _materials;
}

void MeshView::setMaterials(std::vector<std::shared_ptr<Material>> materials) {
    setCommonMaterials(std::move(materials));
}

void MeshView::pruneOwn() {
    // Compares addresses without dereferencing them, as the material behind an entry may already
    // be freed.
    std::erase_if(_own, [this](const Material* m) {
        return std::none_of(_materials.begin(), _materials.end(),
                            [m](const auto& slot) { return slot.get() == m; });
    });
}

} // namespace engine
