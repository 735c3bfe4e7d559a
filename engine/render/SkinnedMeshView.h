#pragma once
// A mesh view whose vertices follow joints: each vertex is moved by up to four joint objects,
// weighted, in the vertex shader. The joint pose is the joint object's world matrix times its
// inverse bind matrix, so the view's own transform does not move a skinned mesh. A copy made by
// copyObject follows the copies of the joints (or the originals when they lie outside the copy).
#include "engine/core/SceneObject.h"
#include "engine/render/MeshView.h"

#include <glm/mat4x4.hpp>

#include <memory>
#include <vector>

namespace engine {

class SkinnedMeshView : public BehaviourComponent<SkinnedMeshView, MeshView> {
public:
    // The vertex shader takes this many joints; more are refused.
    static constexpr int MaxJoints = 64;

    SkinnedMeshView() = default;

    // One inverse bind matrix per joint. False (nothing changed) when the counts differ or there
    // are more than MaxJoints.
    bool setJoints(std::vector<Ref<SceneObject>> joints, std::vector<glm::mat4> inverseBind);
    const std::vector<Ref<SceneObject>>& joints() const { return _joints; }
    int jointCount() const { return static_cast<int>(_joints.size()); }

    // World-space joint matrices for drawing; a destroyed joint counts as its bind pose.
    void jointMatrices(std::vector<glm::mat4>& out) const;

    void onCloned(const CloneMap& map) override;

private:
    std::vector<Ref<SceneObject>> _joints;
    std::shared_ptr<const std::vector<glm::mat4>> _inverseBind; // shared by copies
};

} // namespace engine
