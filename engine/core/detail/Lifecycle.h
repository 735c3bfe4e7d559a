#pragma once
// Hook dispatch shared by SceneObject, Scene, Scenes and Runtime.
#include "engine/core/Component.h"

namespace engine {

class ComponentLifecycle {
public:
    // The object became (or is) active in its hierarchy: onCreate once, onEnabled when enabled.
    static void activate(Component& c);
    // The component stops being active and enabled: onDisabled, no more frame hooks.
    static void deactivate(Component& c);
    // Routines of components on an object that became inactive end.
    static void stopRoutines(Component& c);
    // Deactivates and destroys a whole subtree's hooks (onDisabled, then onDestroyed), depth first.
    static void teardown(SceneObject& root);
    static void forget(Component& c); // drop from the runtime's schedules
    static void unschedule(int& liveSlot);

    // Marks a teardown in progress, so that destroyNow from its hooks is deferred.
    class TeardownScope {
    public:
        explicit TeardownScope(Runtime* runtime);
        explicit TeardownScope(Runtime& runtime) : TeardownScope(&runtime) {}
        ~TeardownScope();
        TeardownScope(const TeardownScope&) = delete;
        TeardownScope& operator=(const TeardownScope&) = delete;

    private:
        Runtime* _runtime;
    };
};

} // namespace engine
