/*
 * Holds a mesh with its material slots and morph weights, and works out the mesh to draw. Material
 * slots can be shared with other views; material() and materials() go through ownCopy(), which
 * swaps a shared material for a clone and records it in _own. Calls that replace slots run
 * pruneOwn() to keep that record in step with them. Changing a weight only marks the blend as out
 * of date; drawnMesh() does the blending when it is next called.
 */
#include "engine/render/MeshView.h"

#include "engine/render/detail/Registry.h"

#include <algorithm>
#include <cmath>

namespace engine {

// The blended mesh is not carried over: the copy builds its own in the first drawnMesh() call that
// needs one.
MeshView::MeshView(const MeshView& other)
    : BehaviourComponent<MeshView>(other), _mesh(other._mesh), _materials(other._materials),
      _morphWeights(other._morphWeights), _morphDefaults(other._morphDefaults) {}

MeshView::~MeshView() {
    std::erase(detail::RenderRegistry::get().renderers, this);
}

void MeshView::onEnabled() {
    auto& list = detail::RenderRegistry::get().renderers;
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
    // _own holds raw pointers, so entries whose material has left the slots must go. Otherwise a
    // later material allocated at the same address would pass for an own one and be changed
    // without being cloned.
    pruneOwn();
}

void MeshView::setCommonMaterials(std::vector<std::shared_ptr<Material>> materials) {
    _materials = std::move(materials);
    pruneOwn();
}

bool MeshView::isOwnMaterial(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= _materials.size()) return false;
    const Material* m = _materials[static_cast<std::size_t>(index)].get();
    return m && std::find(_own.begin(), _own.end(), m) != _own.end();
}

std::shared_ptr<Material>& MeshView::ownCopy(std::size_t index) {
    auto& slot = _materials[index];
    // An empty slot stays empty. Two slots that share one material get a clone each.
    if (slot && !isOwnMaterial(static_cast<int>(index))) {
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
    // The argument is copied, not moved, into the call above because its pointer is still needed
    // here.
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

int MeshView::morphTargetCount() const {
    return _mesh ? static_cast<int>(_mesh->morphTargets().size()) : 0;
}

float MeshView::defaultMorphWeight(int target) const {
    return target >= 0 && static_cast<std::size_t>(target) < _morphDefaults.size()
               ? _morphDefaults[static_cast<std::size_t>(target)]
               : 0.0f;
}

float MeshView::morphWeight(int target) const {
    return target >= 0 && static_cast<std::size_t>(target) < _morphWeights.size()
               ? _morphWeights[static_cast<std::size_t>(target)]
               : defaultMorphWeight(target);
}

void MeshView::setMorphWeight(int target, float weight) {
    if (target < 0 || target >= morphTargetCount() || !std::isfinite(weight)) return;
    const auto at = static_cast<std::size_t>(target);
    if (_morphWeights.size() <= at) {
        // New entries up to the target start from their defaults: with nothing stored and no
        // defaults, setting target 2 to 0.5 gives {0, 0, 0.5}.
        const std::size_t from = _morphWeights.size();
        _morphWeights.resize(at + 1);
        for (std::size_t k = from; k <= at; ++k)
            _morphWeights[k] = defaultMorphWeight(static_cast<int>(k));
    }
    if (_morphWeights[at] != weight) _morphWeights[at] = weight, _morphDirty = true;
}

void MeshView::setDefaultMorphWeights(std::vector<float> weights) {
    _morphDefaults = std::move(weights);
    _morphWeights = _morphDefaults;
    _morphDirty = true;
}

const Mesh& MeshView::drawnMesh() const {
    const auto& targets = _mesh->morphTargets();
    const int count = static_cast<int>(targets.size());
    bool any = false;
    for (int k = 0; k < count && !any; ++k)
        any = morphWeight(k) != 0;
    // _morphDirty is left as it is, so a pending change is still blended once some weight is
    // nonzero.
    if (!any) return *_mesh;
    // The copy is made anew when the view has another mesh or the source's revision has changed.
    if (!_morphed || _morphedFrom != _mesh.get() || _morphedRevision != _mesh->revision()) {
        _morphed = _mesh->duplicate();
        _morphedFrom = _mesh.get();
        _morphedRevision = _mesh->revision();
        _morphDirty = true;
    }
    if (_morphDirty) {
        // Blending starts from the source mesh each time; adding to the last result would pile up
        // the weights.
        std::vector<vec3> positions = _mesh->vertices();
        std::vector<vec3> normals = _mesh->normals();
        bool turned = false;
        for (int k = 0; k < count; ++k) {
            const float w = morphWeight(k);
            if (w == 0) continue;
            const auto& t = targets[static_cast<std::size_t>(k)];
            for (std::size_t i = 0; i < t.positions.size() && i < positions.size(); ++i)
                positions[i] += w * t.positions[i];
            for (std::size_t i = 0; i < t.normals.size() && i < normals.size(); ++i)
                normals[i] += w * t.normals[i], turned = true;
        }
        if (turned)
            for (auto& n : normals) {
                // Adding deltas changes the length: (0, 1, 0) plus 0.5 times (2, 0, 0) is (1, 1,
                // 0), scaled back to about (0.71, 0.71, 0). A sum of almost no length becomes
                // straight up, as it has no direction to keep.
                const float length = glm::length(n);
                n = length > 1e-12f ? n / length : vec3(0, 1, 0);
            }
        _morphed->setVertices(std::move(positions));
        _morphed->setNormals(std::move(normals));
        _morphDirty = false;
    }
    return *_morphed;
}

void MeshView::pruneOwn() {
    std::erase_if(_own, [this](const Material* m) {
        return std::none_of(_materials.begin(), _materials.end(),
                            [m](const auto& slot) { return slot.get() == m; });
    });
}

} // namespace engine
