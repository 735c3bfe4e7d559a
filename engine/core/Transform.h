#pragma once
// Position, rotation and scale of a scene object relative to its parent. World values are
// derived on demand from the parent chain.
#include "engine/core/Math.h"

#include <string_view>

namespace engine {

class SceneObject;

enum class RelativeTo { Self, World };

class Transform {
public:
    explicit Transform(SceneObject& owner) : _owner(&owner) {}
    Transform(const Transform&) = delete;
    Transform& operator=(const Transform&) = delete;

    SceneObject& sceneObject() const { return *_owner; }

    vec3 localPosition() const { return _localPosition; }
    quat localRotation() const { return _localRotation; }
    vec3 localScale() const { return _localScale; }
    vec3 localEuler() const { return math::euler(_localRotation); }
    void setLocalPosition(vec3 p) { _localPosition = p; }
    void setLocalRotation(quat q) { _localRotation = math::normalize(q); }
    void setLocalScale(vec3 s) { _localScale = s; }
    void setLocalEuler(vec3 degrees) { _localRotation = math::euler(degrees); }

    vec3 position() const;
    quat rotation() const;
    vec3 euler() const { return math::euler(rotation()); }
    vec3 worldScale() const;
    void setPosition(vec3 world);
    void setRotation(quat world);
    void setEuler(vec3 degrees) { setRotation(math::euler(degrees)); }

    vec3 forward() const { return rotation() * math::Forward; }
    vec3 up() const { return rotation() * math::Up; }
    vec3 right() const { return rotation() * math::Right; }

    // Rotates by an Euler triple about the object's own axes or about the world axes.
    void rotate(vec3 eulerDegrees, RelativeTo space = RelativeTo::Self);
    void rotate(vec3 axis, float degrees, RelativeTo space = RelativeTo::Self);
    void translate(vec3 offset, RelativeTo space = RelativeTo::Self);
    void lookAt(vec3 worldTarget, vec3 worldUp = math::Up);

    glm::mat4 localToWorldMatrix() const;
    glm::mat4 worldToLocalMatrix() const;
    vec3 transformPoint(vec3 local) const;
    vec3 inverseTransformPoint(vec3 world) const;
    vec3 transformDirection(vec3 local) const { return rotation() * local; }
    vec3 inverseTransformDirection(vec3 world) const { return math::inverse(rotation()) * world; }

    Transform* parent() const;
    // Moves the object under `parent` (nullptr: a root of its scene). With keepWorldPose
    // the world pose is kept, otherwise the local values are.
    void setParent(Transform* parent, bool keepWorldPose = true);
    int childCount() const;
    Transform& child(int index) const;
    // Direct child by name, or a "/"-separated path of names.
    Transform* find(std::string_view path) const;
    int siblingIndex() const;
    void setSiblingIndex(int index);
    void setAsFirstSibling() { setSiblingIndex(0); }
    void setAsLastSibling();

private:
    friend class SceneObject;
    SceneObject* _owner;
    vec3 _localPosition{0};
    quat _localRotation{1, 0, 0, 0};
    vec3 _localScale{1};
};

} // namespace engine
