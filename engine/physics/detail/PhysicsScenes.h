#pragma once
// The worlds of the loaded scenes and the Stage::Physics hook that steps them. Created with the
// first live body or collider of a runtime; the hook goes when the last world empties.
#include "engine/physics/PhysicsWorld.h"

#include <memory>
#include <unordered_map>
#include <vector>

namespace engine {

class Collider;
class PhysicsBody;
class Scene;

namespace detail {

struct SceneWorld {
    Scene* scene = nullptr;
    PhysicsWorld world;
    std::vector<PhysicsBody*> bodies; // live, registered
    std::vector<Collider*> colliders; // live; added to `world` at the next sync
    std::unordered_map<std::uint32_t, Collider*> byId;
    bool dirty = true; // colliders to (re)attach
};

class PhysicsScenes {
public:
    static PhysicsScenes& instance();

    void add(PhysicsBody& body);
    void remove(PhysicsBody& body);
    void add(Collider& collider);
    void remove(Collider& collider);
    // A collider whose trigger flag changed goes through the world again.
    void readd(Collider& collider);
    void settingsChanged(PhysicsBody& body);

    // Moves bodies and colliders to where their Transforms are now.
    void syncAll();
    // Worlds of the running runtime.
    const std::vector<std::unique_ptr<SceneWorld>>& worlds() {
        if (_hookAlive.expired()) _worlds.clear();
        return _worlds;
    }

    vec3 gravity() const { return _gravity; }
    void setGravity(vec3 g);

private:
    SceneWorld& worldFor(Scene* scene);
    void ensureHook();
    void stepAll();
    void sync(SceneWorld& w);
    void reconcile(SceneWorld& w);
    void writeBack(SceneWorld& w);
    void dispatchTriggers(SceneWorld& w);
    void cleanup();
    void addToWorld(SceneWorld& w, Collider& c);

    std::vector<std::unique_ptr<SceneWorld>> _worlds;
    std::weak_ptr<int> _hookAlive;
    int _hook = 0;
    int _stepping = 0;
    vec3 _gravity{0, -9.81f, 0};
};

} // namespace detail
} // namespace engine
