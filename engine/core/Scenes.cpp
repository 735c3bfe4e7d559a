/*
 * Keeps the table of registered scenes and the two live ones, and swaps the active scene.
 * loadScene and loadAsync only record a request by name; frameBoundary later picks it up and calls
 * activate, while loadSceneNow goes there directly. activate unloads the old scene, lets the
 * builder fill an empty one and then wakes its roots. Lookups read both live scenes, the active
 * one before the persistent one, and skip inactive objects.
 */
#include "engine/core/Scenes.h"

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"

#include <cassert>
#include <stdexcept>

namespace engine {

// Empty placeholder scenes keep both pointers non-null, so activeScene() can be dereferenced
// before the first load.
Scenes::Scenes()
    : _active(std::make_unique<Scene>("", -1)),
      _persistent(std::make_unique<Scene>("KeptAcrossScenes", -1)) {}

Scenes::~Scenes() {
    unloadAll();
}

void Scenes::unloadAll() {
    // Pending loads are dropped rather than completed: their LoadProgress objects never become
    // done.
    _async.reset();
    _superseded.clear();
    _requested.reset();
    // Torn down while still reachable, so their hooks may look objects up.
    if (_active) _active->unload();
    if (_persistent) _persistent->unload();
    _active = std::make_unique<Scene>("", -1);
    _persistent = std::make_unique<Scene>("KeptAcrossScenes", -1);
}

void Scenes::registerScene(std::string name, int buildIndex, SceneBuilder builder) {
    // With NDEBUG the assert vanishes, hence maybe_unused. A duplicate is then stored, but lookups
    // scan from the front and return the earlier entry.
    for ([[maybe_unused]] auto& e : _registry)
        assert(e.name != name && e.buildIndex != buildIndex &&
               "Scenes::registerScene(): name and build index must be unique");
    _registry.push_back({std::move(name), buildIndex, std::move(builder)});
}

bool Scenes::hasScene(const std::string& name) const {
    for (auto& e : _registry)
        if (e.name == name) return true;
    return false;
}

const Scenes::Entry& Scenes::entryByName(const std::string& name) const {
    for (auto& e : _registry)
        if (e.name == name) return e;
    throw std::invalid_argument("Scenes: scene '" + name +
                                "' is not registered; register it with registerScene() first");
}

const Scenes::Entry& Scenes::entryByIndex(int buildIndex) const {
    for (auto& e : _registry)
        if (e.buildIndex == buildIndex) return e;
    throw std::invalid_argument("Scenes: no scene has build index " + std::to_string(buildIndex));
}

void Scenes::loadScene(const std::string& name) {
    // The lookup happens here so that an unknown name throws at the caller, not at the frame
    // boundary. A second call before the boundary overwrites the first.
    _requested = entryByName(name).name;
}
void Scenes::loadScene(int buildIndex) {
    _requested = entryByIndex(buildIndex).name;
}
// Leaves any recorded request in place; it still takes effect at a later frameBoundary().
void Scenes::loadSceneNow(const std::string& name) {
    activate(entryByName(name));
}
void Scenes::loadSceneNow(int buildIndex) {
    activate(entryByIndex(buildIndex));
}

std::shared_ptr<LoadProgress> Scenes::loadAsync(const std::string& name) {
    auto op = std::make_shared<LoadProgress>();
    // Looked up before the pending load is touched: if the name is unknown, the throw leaves that
    // load intact.
    std::string entry = entryByName(name).name;
    // A newer request supersedes a pending one, which completes when the newer scene is active.
    if (_async) _superseded.push_back(std::move(_async->operation));
    // Starts unprepared, so the wait begins again, and from now on only this operation's
    // allowSceneActivation counts.
    _async = PendingAsync{std::move(entry), op, false};
    return op;
}

void Scenes::activate(const Entry& entry) {
    // Unload first, so the old scene's onDestroyed hooks run before the new scene's onCreate,
    // and while it is still the active scene, so those hooks can still look objects up.
    _active->unload();
    _active = std::make_unique<Scene>(entry.name, entry.buildIndex);
    // Builders set up every object and field first; creation hooks run once the scene is whole,
    // as when a stored scene is loaded.
    _active->_building = true;
    entry.builder(*_active);
    _active->_building = false;
    // A creation hook may move its root to the persistent scene; walk a snapshot.
    std::vector<Ref<SceneObject>> roots;
    for (auto& root : _active->_roots)
        roots.emplace_back(root.get());
    // A hook may also destroy a root still waiting in the snapshot; its Ref then tests false and
    // is skipped.
    for (auto& root : roots)
        if (root) root->refreshActive();
    sceneLoaded.raise(*_active);
}

// An async load takes at least two calls: the first sets progress to 0.9, a later one activates.
// While allowSceneActivation is false it stays at 0.9, and a plain loadScene request can still be
// served below.
void Scenes::frameBoundary() {
    if (_async) {
        auto& pending = *_async;
        if (!pending.prepared) {
            // The builders have no data to stream in; one frame stands for the loading.
            pending.prepared = true;
            pending.operation->_progress = 0.9f;
        } else if (pending.operation->allowSceneActivation) {
            // Everything needed is taken out before the reset, which leaves `pending` dangling.
            // Both requests are cleared before activate(), so a load requested by a hook during
            // activation is kept. A plain request recorded earlier is discarded.
            auto op = pending.operation;
            auto superseded = std::move(_superseded);
            _superseded.clear();
            const Entry& entry = entryByName(pending.name);
            _async.reset();
            _requested.reset();
            activate(entry);
            superseded.push_back(std::move(op));
            // Progress and the done flag are set before the event, so handlers see a finished
            // operation. Superseded operations complete first, oldest to newest.
            for (auto& done : superseded) {
                done->_progress = 1.0f;
                done->_done = true;
                done->completed.raise(*done);
            }
            return;
        }
    }
    if (_requested) {
        // Copied and cleared first, so a loadScene() call from a hook of the new scene survives
        // until the next boundary.
        std::string name = *_requested;
        _requested.reset();
        activate(entryByName(name));
    }
}

// Children cannot stay behind without their root, so the whole tree moves. Calling it again for a
// kept object does nothing.
void Scenes::keepAcrossScenes(SceneObject& object) {
    SceneObject* root = &object;
    while (root->parent())
        root = root->parent();
    if (root->scene() == _persistent.get()) return;
    if (!root->scene()) {
        Log::warning("keepAcrossScenes: object '" + root->name() + "' is not in a scene");
        return;
    }
    auto owned = root->scene()->release(*root);
    _persistent->_roots.push_back(std::move(owned));
    root->setSceneRecursive(_persistent.get());
}

// Depth first, parents before children. The stack holds raw pointers, so `visit` must not destroy
// or move objects.
void Scenes::forEachActive(const std::function<void(SceneObject&)>& visit) const {
    std::vector<SceneObject*> stack;
    for (Scene* scene : {_active.get(), _persistent.get()}) {
        // Pushed in reverse so that they pop in list order: roots A, B go in as B, A, and A's
        // subtree is finished before B.
        for (auto it = scene->roots().rbegin(); it != scene->roots().rend(); ++it)
            stack.push_back(it->get());
        while (!stack.empty()) {
            SceneObject* o = stack.back();
            stack.pop_back();
            // Skipping here drops the whole subtree, as its children are never pushed.
            if (!o->isActiveInTree()) continue;
            visit(*o);
            for (auto it = o->children().rbegin(); it != o->children().rend(); ++it)
                stack.push_back(it->get());
        }
    }
}

// "Bar" matches an object at any depth, "/Bar" only a root, and "/Hud/Bar" looks for "Bar"
// directly under a root "Hud".
SceneObject* Scenes::find(std::string_view path) const {
    bool rooted = !path.empty() && path.front() == '/';
    if (rooted) path.remove_prefix(1);
    auto slash = path.find('/');
    if (slash != std::string_view::npos) {
        // A path: its first name is a root object.
        std::string_view first = path.substr(0, slash), rest = path.substr(slash + 1);
        // Roots may share a name, so a failed match moves on to the next one. Transform::find
        // ignores the active state, hence the check on its result.
        for (Scene* scene : {_active.get(), _persistent.get()})
            for (auto& r : scene->roots())
                if (r->isActiveInTree() && r->name() == first)
                    if (Transform* t = r->transform().find(rest);
                        t && t->sceneObject().isActiveInTree())
                        return &t->sceneObject();
        return nullptr;
    }
    SceneObject* found = nullptr;
    // The walk cannot be stopped early; the `found` test keeps the first match.
    forEachActive([&](SceneObject& o) {
        if (!found && o.name() == path && (!rooted || !o.parent())) found = &o;
    });
    return found;
}

SceneObject* Scenes::findTagged(std::string_view tag) const {
    SceneObject* found = nullptr;
    forEachActive([&](SceneObject& o) {
        if (!found && o.tag() == tag) found = &o;
    });
    return found;
}

std::vector<SceneObject*> Scenes::findAllTagged(std::string_view tag) const {
    std::vector<SceneObject*> out;
    forEachActive([&](SceneObject& o) {
        if (o.tag() == tag) out.push_back(&o);
    });
    return out;
}

} // namespace engine
