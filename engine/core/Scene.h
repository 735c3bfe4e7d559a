#pragma once
// A loaded scene: a name, a build index and the root objects it owns.
#include "engine/core/SceneObject.h"

#include <memory>
#include <string>
#include <vector>

namespace engine {

class Scene {
public:
    Scene(std::string name, int buildIndex) : _name(std::move(name)), _buildIndex(buildIndex) {}
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    const std::string& name() const { return _name; }
    int buildIndex() const { return _buildIndex; }
    const std::vector<std::unique_ptr<SceneObject>>& roots() const { return _roots; }

    SceneObject& createObject(std::string name = "SceneObject");
    // Takes ownership of a detached object (a copied template) as a new root.
    SceneObject& adopt(std::unique_ptr<SceneObject> object);

private:
    friend class SceneObject;
    friend class Transform;
    friend class Scenes;
    friend class Runtime;

    std::unique_ptr<SceneObject> release(SceneObject& root);
    // Runs the teardown hooks of every object and frees them; the scene stays, empty.
    void unload();

    std::string _name;
    int _buildIndex;
    bool _building = false; // while its builder runs, objects wait to be activated
    std::vector<std::unique_ptr<SceneObject>> _roots;
};

} // namespace engine
