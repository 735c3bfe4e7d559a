#pragma once
// Scenes registered by name and build index; loading replaces the active scene at a frame
// boundary. Objects kept across scene changes live in a persistent scene that is never unloaded.
#include "engine/core/Event.h"
#include "engine/core/Scene.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace engine {

// Progress of an asynchronous scene load: 0 when requested, 0.9 once the scene's data is ready,
// 1 and done when the new scene is active. Routines can co_await it.
class LoadProgress {
public:
    float progress() const { return _progress; }
    bool isDone() const { return _done; }
    bool allowSceneActivation = true;
    Event<LoadProgress&> completed;

private:
    friend class Scenes;
    float _progress = 0;
    bool _done = false;
};

using SceneBuilder = std::function<void(Scene&)>;

class Scenes {
public:
    Scenes();
    ~Scenes();
    Scenes(const Scenes&) = delete;
    Scenes& operator=(const Scenes&) = delete;

    void registerScene(std::string name, int buildIndex, SceneBuilder builder);
    bool hasScene(const std::string& name) const;
    int count() const { return static_cast<int>(_registry.size()); }

    // Replaces the active scene at the end of the current frame.
    void loadScene(const std::string& name);
    void loadScene(int buildIndex);
    // Replaces the active scene now; for start-up and tests, never from inside a hook.
    void loadSceneNow(const std::string& name);
    void loadSceneNow(int buildIndex);
    // Loads in the background and activates at a frame boundary. A later request made before
    // this one is active supersedes it: both operations complete when the later scene is active.
    std::shared_ptr<LoadProgress> loadAsync(const std::string& name);

    Scene& activeScene() { return *_active; }
    Scene& persistentScene() { return *_persistent; }
    // The root object (or the root of the given object) survives scene changes from now on.
    void keepAcrossScenes(SceneObject& object);

    // Active objects in the active and the persistent scene.
    SceneObject* find(std::string_view nameOrPath) const;
    SceneObject* findTagged(std::string_view tag) const;
    std::vector<SceneObject*> findAllTagged(std::string_view tag) const;
    template <class T> T* findFirst() const {
        T* found = nullptr;
        forEachActive([&](SceneObject& o) {
            if (!found) found = o.get<T>();
        });
        return found;
    }
    template <class T> std::vector<T*> findAll() const {
        std::vector<T*> out;
        forEachActive([&](SceneObject& o) {
            for (T* c : o.getAll<T>())
                out.push_back(c);
        });
        return out;
    }

    Event<Scene&> sceneLoaded;

    // Unloads the active and the persistent scene (runtime shutdown).
    void unloadAll();

    // Called by the frame loop at its end: advances loads and activates a requested scene.
    void frameBoundary();

private:
    struct Entry {
        std::string name;
        int buildIndex;
        SceneBuilder builder;
    };
    const Entry& entryByName(const std::string& name) const;
    const Entry& entryByIndex(int buildIndex) const;
    void activate(const Entry& entry);
    void forEachActive(const std::function<void(SceneObject&)>& visit) const;

    std::vector<Entry> _registry;
    std::unique_ptr<Scene> _active;
    std::unique_ptr<Scene> _persistent;
    std::optional<std::string> _requested;
    struct PendingAsync {
        std::string name;
        std::shared_ptr<LoadProgress> operation;
        bool prepared = false;
    };
    std::optional<PendingAsync> _async;
    std::vector<std::shared_ptr<LoadProgress>> _superseded; // done with the pending load
};

} // namespace engine
