/*
 * Pairs joints with inverse bind matrices by index and multiplies them on demand. setJoints
 * accepts only lists of equal length, which lets jointMatrices index both with one counter.
 */
#include "engine/render/SkinnedMeshView.h"

#include <glm/matrix.hpp>

namespace engine {

bool SkinnedMeshView::setJoints(std::vector<Ref<SceneObject>> joints,
                                std::vector<glm::mat4> inverseBind) {
    if (joints.size() != inverseBind.size() || joints.size() > static_cast<std::size_t>(MaxJoints))
        return false;
    _joints = std::move(joints);
    _inverseBind = std::make_shared<const std::vector<glm::mat4>>(std::move(inverseBind));
    return true;
}

void SkinnedMeshView::jointMatrices(std::vector<glm::mat4>& out) const {
    out.resize(_joints.size());
    for (std::size_t i = 0; i < _joints.size(); ++i) {
        const SceneObject* joint = _joints[i].get();
        out[i] =
            joint ? joint->transform().localToWorldMatrix() * (*_inverseBind)[i] : glm::mat4(1.0f);
    }
}

void SkinnedMeshView::onCloned(const CloneMap& map) {
    // Only joint references are remapped; the matrices can stay shared because setJoints replaces
    // the pointer and never edits the vector.
    for (auto& joint : _joints)
        joint = map.map(joint);
}

} // namespace engine
