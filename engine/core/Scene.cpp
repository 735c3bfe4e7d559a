/*
 * Keeps the root objects a scene owns: adopt() takes one in and activates it, release() hands one
 * back without running its hooks, and unload() tears down every root before freeing them.
 */
#include "engine/core/Scene.h"

#include "engine/core/Runtime.h"
#include "engine/core/detail/Lifecycle.h"

#include <algorithm>

namespace engine {

Scene::~Scene() {
    unload();
}

void Scene::unload() {
    {
        ComponentLifecycle::TeardownScope scope(Runtime::tryCurrent());
        // A teardown hook may add a root; indexing survives the vector's growth and reaches that
        // root too.
        for (std::size_t i = 0; i < _roots.size(); ++i)
            ComponentLifecycle::teardown(*_roots[i]);
    }
    _roots.clear();
}

SceneObject& Scene::createObject(std::string name) {
    return adopt(std::make_unique<SceneObject>(std::move(name)));
}

SceneObject& Scene::adopt(std::unique_ptr<SceneObject> object) {
    SceneObject& ref = *object;
    object->_parent = nullptr;
    _roots.push_back(std::move(object));
    ref.setSceneRecursive(this);
    // Comes after the scene is set, since a root without one counts as inactive.
    ref.refreshActive();
    return ref;
}

std::unique_ptr<SceneObject> Scene::release(SceneObject& root) {
    auto it = std::find_if(_roots.begin(), _roots.end(), [&](auto& r) { return r.get() == &root; });
    if (it == _roots.end()) return nullptr;
    auto owned = std::move(*it);
    _roots.erase(it);
    return owned;
}

} // namespace engine
