/*
 * Computes world-space poses from local ones and moves objects within the ownership tree. Only the
 * local position, rotation and scale are used as stored state here; world values are worked out on
 * each call by recursing through parent(), so cost grows with depth and there is no cache to
 * invalidate. World setters convert back through the parent and write local fields. Reparenting
 * and reordering move the owning pointers held by a parent's child list or a scene's root list.
 */
#include "engine/core/Transform.h"

#include "engine/core/Runtime.h"
#include "engine/core/Scene.h"
#include "engine/core/SceneObject.h"

#include <algorithm>
#include <cassert>

#include <glm/gtc/matrix_inverse.hpp>

namespace engine {

Transform* Transform::parent() const {
    return _owner->_parent ? &_owner->_parent->_transform : nullptr;
}

glm::mat4 Transform::localToWorldMatrix() const {
    glm::mat4 local = math::trs(_localPosition, _localRotation, _localScale);
    Transform* p = parent();
    return p ? p->localToWorldMatrix() * local : local;
}

// Inverts the whole chain, so it needs a nonzero scale on every axis of this object and its
// ancestors.
glm::mat4 Transform::worldToLocalMatrix() const {
    return glm::inverse(localToWorldMatrix());
}

vec3 Transform::transformPoint(vec3 local) const {
    return vec3(localToWorldMatrix() * vec4(local, 1.0f));
}

vec3 Transform::inverseTransformPoint(vec3 world) const {
    return vec3(worldToLocalMatrix() * vec4(world, 1.0f));
}

vec3 Transform::position() const {
    Transform* p = parent();
    return p ? p->transformPoint(_localPosition) : _localPosition;
}

quat Transform::rotation() const {
    Transform* p = parent();
    return p ? math::normalize(p->rotation() * _localRotation) : _localRotation;
}

// Multiplies scales axis by axis and ignores rotation, so under a rotated, unevenly scaled parent
// it can differ from the scale contained in localToWorldMatrix().
vec3 Transform::worldScale() const {
    Transform* p = parent();
    return p ? p->worldScale() * _localScale : _localScale;
}

void Transform::setPosition(vec3 world) {
    Transform* p = parent();
    _localPosition = p ? p->inverseTransformPoint(world) : world;
}

// World rotation is parent * local, so the local part is inverse(parent) * world.
void Transform::setRotation(quat world) {
    Transform* p = parent();
    _localRotation = math::normalize(p ? math::inverse(p->rotation()) * world : world);
}

// Multiplying on the right turns about the object's own axes; on the left, about the world axes.
void Transform::rotate(vec3 eulerDegrees, RelativeTo space) {
    quat r = math::euler(eulerDegrees);
    if (space == RelativeTo::Self)
        _localRotation = math::normalize(_localRotation * r);
    else
        setRotation(r * rotation());
}

void Transform::rotate(vec3 axis, float degrees, RelativeTo space) {
    quat r = math::angleAxis(degrees, axis);
    if (space == RelativeTo::Self)
        _localRotation = math::normalize(_localRotation * r);
    else
        setRotation(r * rotation());
}

// A Self offset is rotated but not scaled: (0, 0, 1) moves one world unit even at scale 2.
void Transform::translate(vec3 offset, RelativeTo space) {
    setPosition(position() + (space == RelativeTo::Self ? rotation() * offset : offset));
}

void Transform::lookAt(vec3 worldTarget, vec3 worldUp) {
    setRotation(math::lookRotation(worldTarget - position(), worldUp));
}

void Transform::setParent(Transform* newParent, bool keepWorldPose) {
    SceneObject& self = *_owner;
    SceneObject* target = newParent ? &newParent->sceneObject() : nullptr;
    // A null target also matches a detached root, which has no parent either; the scene test lets
    // that case through to the assert below.
    if (target == self._parent && (target || self._scene)) return;
    for (SceneObject* a = target; a; a = a->_parent)
        assert(a != &self && "Transform::setParent(): an object cannot become its own descendant");

    // Read before relinking, because these values depend on the old parent chain.
    vec3 worldPos = position();
    quat worldRot = rotation();
    vec3 oldWorldScale = worldScale();

    // Take the object out of its current owner.
    std::unique_ptr<SceneObject> owned;
    if (self._parent) {
        auto& siblings = self._parent->_children;
        auto it = std::find_if(siblings.begin(), siblings.end(),
                               [&](auto& c) { return c.get() == &self; });
        // Ownership is moved out first; erasing a slot that still held the object would destroy
        // it.
        owned = std::move(*it);
        siblings.erase(it);
    } else if (self._scene) {
        owned = self._scene->release(self);
    } else {
        assert(false && "Transform::setParent(): a detached root is owned by its creator; use "
                        "Scene::adopt or copyObject instead");
        return;
    }

    Scene* scene = self._scene;
    self._parent = target;
    if (target) {
        scene = target->_scene;
        target->_children.push_back(std::move(owned));
    } else {
        // A child taken out of a detached template has no scene to stay in, so it becomes a root
        // of the active one.
        if (!scene) scene = &Runtime::current().scenes().activeScene();
        scene->_roots.push_back(std::move(owned));
    }
    self.setSceneRecursive(scene);

    if (keepWorldPose) {
        setPosition(worldPos);
        setRotation(worldRot);
        // Divides out the new parent's scale: world scale 2 under a parent of scale 4 gives local
        // 0.5. An axis where the parent is 0 gets 0 instead of a division by zero.
        vec3 ps = newParent ? newParent->worldScale() : vec3(1);
        _localScale =
            vec3(ps.x != 0 ? oldWorldScale.x / ps.x : 0, ps.y != 0 ? oldWorldScale.y / ps.y : 0,
                 ps.z != 0 ? oldWorldScale.z / ps.z : 0);
    }
    // Comes last so that enable and disable hooks see the final parent, scene and pose.
    self.refreshActive();
}

int Transform::childCount() const {
    return static_cast<int>(_owner->_children.size());
}

Transform& Transform::child(int index) const {
    assert(index >= 0 && index < childCount() && "Transform::child(): index out of range");
    return _owner->_children[static_cast<std::size_t>(index)]->_transform;
}

// Descends one name per step: "a/b" takes child a, then its child b. The first child with a
// matching name is followed without backtracking, even if a later namesake holds the rest of the
// path. An empty path returns this transform.
Transform* Transform::find(std::string_view path) const {
    const Transform* at = this;
    while (!path.empty()) {
        auto slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        const Transform* next = nullptr;
        for (auto& c : at->_owner->_children)
            if (c->name() == part) {
                next = &c->_transform;
                break;
            }
        if (!next) return nullptr;
        at = next;
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    }
    return const_cast<Transform*>(at);
}

int Transform::siblingIndex() const {
    // A detached root has no sibling list; its own child list stands in, never contains it, and
    // the result is 0.
    auto& list = _owner->_parent ? _owner->_parent->_children
                                 : (_owner->_scene ? _owner->_scene->_roots : _owner->_children);
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == _owner) return static_cast<int>(i);
    return 0;
}

void Transform::setSiblingIndex(int index) {
    if (!_owner->_parent && !_owner->_scene) return;
    auto& list = _owner->_parent ? _owner->_parent->_children : _owner->_scene->_roots;
    int from = siblingIndex();
    // The index is the final place, counted after removal: in [A, B, C], moving A to 2 leaves [B,
    // C], then inserts at the end.
    index = std::clamp(index, 0, static_cast<int>(list.size()) - 1);
    auto item = std::move(list[static_cast<std::size_t>(from)]);
    list.erase(list.begin() + from);
    list.insert(list.begin() + index, std::move(item));
}

void Transform::setAsLastSibling() {
    if (!_owner->_parent && !_owner->_scene) return;
    auto& list = _owner->_parent ? _owner->_parent->_children : _owner->_scene->_roots;
    setSiblingIndex(static_cast<int>(list.size()) - 1);
}

} // namespace engine
