#pragma once
// A node of a scene: name, tag, layer, active flag, transform, components and children. A scene
// owns its root objects, an object owns its components and children. An object that no scene
// holds (a template loaded from a bundle) is never active and runs no hooks.
#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/Transform.h"

#include <memory>
#include <string>
#include <vector>

namespace engine {

class Scene;
class SceneObject;
SceneObject& copyObject(const SceneObject& original, Transform* parent, bool keepWorldPose);

class SceneObject : public RefTarget {
public:
    explicit SceneObject(std::string name = "SceneObject");
    ~SceneObject() override;
    SceneObject(const SceneObject&) = delete;
    SceneObject& operator=(const SceneObject&) = delete;

    // A new root object in the active scene of the running runtime.
    static SceneObject& create(std::string name = "SceneObject");
    // A new object under `parent` (same scene), local pose identity.
    static SceneObject& create(std::string name, Transform& parent);

    const std::string& name() const { return _name; }
    void setName(std::string name) { _name = std::move(name); }
    const std::string& tag() const { return _tag; }
    void setTag(std::string tag) { _tag = std::move(tag); }
    bool hasTag(std::string_view tag) const { return _tag == tag; }
    int layer() const { return _layer; }
    void setLayer(int layer) { _layer = layer; }

    bool activeFlag() const { return _activeSelf; }
    bool isActiveInTree() const { return _activeInHierarchy; }
    void setActive(bool active);

    Transform& transform() { return _transform; }
    const Transform& transform() const { return _transform; }
    Scene* scene() const { return _scene; }
    SceneObject* parent() const { return _parent; }
    const std::vector<std::unique_ptr<SceneObject>>& children() const { return _children; }
    bool isPendingDestroy() const { return _pendingDestroy; }

    template <class T, class... Args> T& add(Args&&... args) {
        auto component = std::make_unique<T>(std::forward<Args>(args)...);
        T& ref = *component;
        attach(std::move(component));
        return ref;
    }
    void add(std::unique_ptr<Component> component) { attach(std::move(component)); }

    template <class T> T* get() const {
        for (auto& c : _components)
            if (auto* t = dynamic_cast<T*>(c.get())) return t;
        return nullptr;
    }
    template <class T> std::vector<T*> getAll() const {
        std::vector<T*> out;
        for (auto& c : _components)
            if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
        return out;
    }
    // Depth first, this object included.
    template <class T> T* findInTree(bool includeInactive = false) const {
        if (!includeInactive && !_activeInHierarchy && _scene) return nullptr;
        if (auto* t = get<T>()) return t;
        for (auto& child : _children)
            if (auto* t = child->findInTree<T>(includeInactive)) return t;
        return nullptr;
    }
    template <class T> std::vector<T*> findAllInTree(bool includeInactive = false) const {
        std::vector<T*> out;
        collect<T>(out, includeInactive);
        return out;
    }
    template <class T> T* findInParents() const {
        for (const SceneObject* o = this; o; o = o->_parent)
            if (auto* t = o->get<T>()) return t;
        return nullptr;
    }
    const std::vector<std::unique_ptr<Component>>& components() const { return _components; }

    // Deep copy of this object's subtree with its components, not yet in any scene.
    std::unique_ptr<SceneObject> cloneTree() const;

private:
    friend class Transform;
    friend class Scene;
    friend class Scenes;
    friend class Runtime;
    friend class ComponentLifecycle;
    friend SceneObject& copyObject(const SceneObject&, Transform*, bool);

    void attach(std::unique_ptr<Component> component);
    template <class T> void collect(std::vector<T*>& out, bool includeInactive) const {
        if (!includeInactive && !_activeInHierarchy && _scene) return;
        for (auto& c : _components)
            if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
        for (auto& child : _children)
            child->template collect<T>(out, includeInactive);
    }
    std::unique_ptr<SceneObject> cloneInto(CloneMap& map) const;
    void setSceneRecursive(Scene* scene);
    // Recomputes active-in-hierarchy below here and runs enable/disable hooks for changes.
    void refreshActive();

    std::string _name;
    std::string _tag = "Untagged";
    int _layer = 0;
    bool _activeSelf = true;
    bool _activeInHierarchy = false;
    bool _pendingDestroy = false;
    Transform _transform;
    Scene* _scene = nullptr;
    SceneObject* _parent = nullptr;
    std::vector<std::unique_ptr<Component>> _components;
    std::vector<std::unique_ptr<SceneObject>> _children;
};

template <class T> T* Component::get() const {
    return sceneObject().get<T>();
}

} // namespace engine
