/*
 * Builds the object tree, keeps its active state consistent and copies subtrees. An object is
 * active only if its own flag is set and its parent is active, or, for a root, its scene is set
 * and not building. Changes to these inputs take effect through refreshActive(), which runs
 * component hooks down the tree. Cloning works in two passes, first copying and recording pairs in
 * a CloneMap, then redirecting references through that map.
 */
#include "engine/core/SceneObject.h"

#include "engine/core/Fields.h"
#include "engine/core/Runtime.h"
#include "engine/core/Scene.h"
#include "engine/core/detail/Lifecycle.h"

#include <cassert>

namespace engine {
namespace {

// Points the declared Refs and subscribers of a copied component at the copies of their targets
// where those are part of the copied subtree; targets outside it stay as they are.
class CloneRemap final : public FieldVisitor {
public:
    explicit CloneRemap(const CloneMap& map) : _map(map) {}
    void reference(std::string_view, RefSlot& slot) override {
        RefTarget* original = slot.get();
        if (original && _map.contains(original)) slot.set(_map.map(original));
    }
    void subscribers(std::string_view, SubscriberList& list) override { list.remap(_map); }

private:
    const CloneMap& _map;
};

} // namespace

SceneObject::SceneObject(std::string name) : _name(std::move(name)), _transform(*this) {}

SceneObject::~SceneObject() {
    // Children first, then our components, so that no component outlives its object.
    _children.clear();
    _components.clear();
}

SceneObject& SceneObject::create(std::string name) {
    return Runtime::current().scenes().activeScene().createObject(std::move(name));
}

SceneObject& SceneObject::create(std::string name, Transform& parent) {
    auto object = std::make_unique<SceneObject>(std::move(name));
    SceneObject& ref = *object;
    SceneObject& p = parent.sceneObject();
    object->_parent = &p;
    p._children.push_back(std::move(object));
    ref.setSceneRecursive(p._scene);
    ref.refreshActive();
    return ref;
}

void SceneObject::setActive(bool active) {
    // Only the object's own flag changes here. Under an inactive parent no hook runs until the
    // parent becomes active and refreshes its children.
    if (_activeSelf == active) return;
    _activeSelf = active;
    refreshActive();
}

void SceneObject::refreshActive() {
    bool now =
        _activeSelf && (_parent ? _parent->_activeInHierarchy : _scene && !_scene->_building);
    // An unchanged result ends the walk, so an inactive child shields everything below it.
    if (now == _activeInHierarchy) return;
    // Stored before the loops because children read it through _parent.
    _activeInHierarchy = now;
    if (now) {
        // Hooks run by activate() may add components or switch this object off, so size and flag
        // are read again on each turn; once off, the remaining components and children are
        // skipped.
        for (std::size_t i = 0; i < _components.size() && _activeInHierarchy; ++i)
            ComponentLifecycle::activate(*_components[i]);
        for (std::size_t i = 0; i < _children.size() && _activeInHierarchy; ++i)
            _children[i]->refreshActive();
    } else {
        for (std::size_t i = 0; i < _components.size(); ++i) {
            ComponentLifecycle::deactivate(*_components[i]);
            ComponentLifecycle::stopRoutines(*_components[i]);
        }
        for (std::size_t i = 0; i < _children.size(); ++i)
            _children[i]->refreshActive();
    }
}

void SceneObject::setSceneRecursive(Scene* scene) {
    _scene = scene;
    for (auto& child : _children)
        child->setSceneRecursive(scene);
}

void SceneObject::attach(std::unique_ptr<Component> component) {
    assert(component && !component->_owner && "SceneObject::add(): component already attached");
    component->_owner = this;
    Component& c = *component;
    _components.push_back(std::move(component));
    // On an inactive object the component waits for refreshActive() to activate it.
    if (_activeInHierarchy) ComponentLifecycle::activate(c);
}

std::unique_ptr<SceneObject> SceneObject::cloneInto(CloneMap& map) const {
    auto copy = std::make_unique<SceneObject>(_name);
    copy->_tag = _tag;
    copy->_layer = _layer;
    // The hierarchy state is not copied: the copy has no scene yet, and its hooks wait until it is
    // placed and refreshed.
    copy->_activeSelf = _activeSelf;
    copy->_transform._localPosition = _transform._localPosition;
    copy->_transform._localRotation = _transform._localRotation;
    copy->_transform._localScale = _transform._localScale;
    map.add(this, copy.get());
    for (auto& c : _components) {
        auto cc = c->clone();
        cc->_owner = copy.get();
        map.add(c.get(), cc.get());
        copy->_components.push_back(std::move(cc));
    }
    for (auto& child : _children) {
        auto cc = child->cloneInto(map);
        cc->_parent = copy.get();
        copy->_children.push_back(std::move(cc));
    }
    return copy;
}

std::unique_ptr<SceneObject> SceneObject::cloneTree() const {
    CloneMap map;
    auto copy = cloneInto(map);
    // Remapping needs the finished map: if a component on the first child refers to the second
    // child, that second copy does not exist yet while the first is being made.
    CloneRemap remap(map);
    std::vector<SceneObject*> stack{copy.get()};
    while (!stack.empty()) {
        SceneObject* o = stack.back();
        stack.pop_back();
        for (auto& c : o->_components) {
            c->visitFields(remap);
            // Runs once this component's own references are remapped; components visited later may
            // still point at the originals. With children A and B, B is popped before A.
            c->onCloned(map);
        }
        for (auto& child : o->_children)
            stack.push_back(child.get());
    }
    return copy;
}

} // namespace engine
