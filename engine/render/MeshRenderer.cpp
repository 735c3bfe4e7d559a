/*
 * Lists the renderer for drawing while it is enabled and tracks which of its materials are private
 * to it. Slots start out shared; material() and materials() swap a shared material for a clone on
 * first access and note the clone's address in _own, so later calls return the same clone. Setters
 * that replace slots then call pruneOwn() to forget addresses no slot holds any more.
 */
#include "engine/render/MeshRenderer.h"

#include "engine/render/detail/Registry.h"

#include <algorithm>

namespace engine {

MeshRenderer::MeshRenderer(const MeshRenderer& other)
    : Behaviour<MeshRenderer>(other), _mesh(other._mesh), _materials(other._materials) {}

MeshRenderer::~MeshRenderer() {
    std::erase(detail::RenderRegistry::get().renderers, this);
}

void MeshRenderer::onEnable() {
    auto& list = detail::RenderRegistry::get().renderers;
    if (std::find(list.begin(), list.end(), this) == list.end()) list.push_back(this);
}

void MeshRenderer::onDisable() {
    std::erase(detail::RenderRegistry::get().renderers, this);
}

std::shared_ptr<Material> MeshRenderer::sharedMaterial() const {
    return _materials.empty() ? nullptr : _materials[0];
}

void MeshRenderer::setSharedMaterial(std::shared_ptr<Material> material) {
    if (_materials.empty())
        _materials.push_back(std::move(material));
    else
        _materials[0] = std::move(material);
    pruneOwn();
}

void MeshRenderer::setSharedMaterials(std::vector<std::shared_ptr<Material>> materials) {
    _materials = std::move(materials);
    pruneOwn();
}

bool MeshRenderer::isOwnMaterial(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= _materials.size()) return false;
    const Material* m = _materials[static_cast<std::size_t>(index)].get();
    return m && std::find(_own.begin(), _own.end(), m) != _own.end();
}

// The index must be in range. An empty slot stays empty, and a material used in two slots gets a
// separate clone in each.
std::shared_ptr<Material>& MeshRenderer::ownCopy(std::size_t index) {
    auto& slot = _materials[index];
    if (slot && !isOwnMaterial(static_cast<int>(index))) {
        slot = slot->clone();
        _own.push_back(slot.get());
    }
    return slot;
}

std::shared_ptr<Material> MeshRenderer::material() {
    if (_materials.empty()) return nullptr;
    return ownCopy(0);
}

void MeshRenderer::setMaterial(std::shared_ptr<Material> material) {
    // Passed as a copy rather than moved, because the pointer is still needed for the next line.
    setSharedMaterial(material);
    if (material) _own.push_back(material.get());
}

std::vector<std::shared_ptr<Material>> MeshRenderer::materials() {
    for (std::size_t i = 0; i < _materials.size(); ++i)
        ownCopy(i);
    return _materials;
}

void MeshRenderer::setMaterials(std::vector<std::shared_ptr<Material>> materials) {
    setSharedMaterials(std::move(materials));
}

void MeshRenderer::pruneOwn() {
    // _own holds bare addresses and keeps nothing alive. A stale one could equal the address of a
    // material allocated later and make it pass for private, so ownCopy() would hand out a shared
    // material.
    std::erase_if(_own, [this](const Material* m) {
        return std::none_of(_materials.begin(), _materials.end(),
                            [m](const auto& slot) { return slot.get() == m; });
    });
}

} // namespace engine
