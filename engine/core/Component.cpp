/*
 * Moves components between their lifecycle states and calls the matching hooks. Enabling leads to
 * activate, which runs onCreate once, puts the component in the runtime's live list and then calls
 * onEnabled; disabling leads to deactivate, which undoes the listing before onDisabled. Flags on
 * the component record how far it has come, so repeated calls do nothing. Teardown takes a whole
 * subtree through the closing hooks, and the destructor drops what the runtime still holds.
 */
#include "engine/core/Component.h"

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/core/detail/Lifecycle.h"

#include <algorithm>
#include <cassert>

namespace engine {

Component::~Component() {
    // Calls no hook: the derived part is already destroyed here.
    ComponentLifecycle::forget(*this);
}

SceneObject& Component::sceneObject() const {
    assert(_owner && "Component::sceneObject(): the component is not attached to an object yet");
    return *_owner;
}

Transform& Component::transform() const {
    return sceneObject().transform();
}
const std::string& Component::name() const {
    return sceneObject().name();
}

void Component::setEnabled(bool enabled) {
    if (_enabled == enabled) return;
    _enabled = enabled;
    // On an inactive object only the flag changes; activate reads it later.
    if (!_owner || !_owner->isActiveInTree()) return;
    if (enabled)
        ComponentLifecycle::activate(*this);
    else
        ComponentLifecycle::deactivate(*this);
}

bool Component::isLive() const {
    return _enabled && _owner && _owner->isActiveInTree();
}

RoutineHandle Component::startRoutine(Routine routine) {
    // Only the object has to be active: a disabled component can still start routines, and
    // disabling it doesn't stop them.
    if (!_owner || !_owner->isActiveInTree()) {
        Log::warning("Routine '" + (_owner ? _owner->name() : std::string("?")) +
                     "' couldn't be started because the object is inactive");
        return {};
    }
    return RoutineHandle(Runtime::current().routines().start(std::move(routine), this));
}

void Component::stopRoutine(const RoutineHandle& handle) {
    if (auto state = handle.state(); state && state->owner == this)
        Runtime::current().routines().stop(*state);
}

void Component::stopAllRoutines() {
    if (auto* rt = Runtime::tryCurrent()) rt->routines().stopAllOf(this);
}

void ComponentLifecycle::activate(Component& c) {
    if (!c._owner || !c._owner->isActiveInTree()) return;
    if (!c._awoken) {
        // Set before the hook, so a nested activate can't run onCreate twice.
        c._awoken = true;
        c.onCreate();
        if (!c._owner->isActiveInTree()) return; // onCreate deactivated its own object
    }
    if (c._enabled && !c._live) {
        // Live and scheduled before onEnabled, so a hook that disables its own component gets a
        // full deactivate.
        c._live = true;
        auto& rt = Runtime::current();
        rt.schedule(c);
        if (!c._started) rt._pendingStart.emplace_back(&c);
        c.onEnabled();
    }
}

void ComponentLifecycle::unschedule(int& slot) {
    if (slot < 0) return;
    if (auto* rt = Runtime::tryCurrent()) rt->clearLiveSlot(static_cast<std::size_t>(slot));
    // The slot is the component's own field, so a later forget finds -1 and clears nothing.
    slot = -1;
}

void ComponentLifecycle::deactivate(Component& c) {
    if (!c._live) return;
    c._live = false;
    unschedule(c._liveSlot);
    c.onDisabled();
}

void ComponentLifecycle::stopRoutines(Component& c) {
    if (auto* rt = Runtime::tryCurrent()) rt->routines().stopAllOf(&c);
}

void ComponentLifecycle::forget(Component& c) {
    auto* rt = Runtime::tryCurrent();
    if (!rt) return;
    if (c._routines) rt->routines().stopAllOf(&c);
    unschedule(c._liveSlot);
}

void ComponentLifecycle::teardown(SceneObject& root) {
    // onDisabled for the whole subtree first, then onDestroyed, as when an object is destroyed.
    std::vector<SceneObject*> order;
    std::vector<SceneObject*> stack{&root};
    while (!stack.empty()) {
        SceneObject* o = stack.back();
        stack.pop_back();
        order.push_back(o);
        // Pushed in reverse so the first child is popped first: children A, B give root, A, A's
        // descendants, B.
        for (auto it = o->_children.rbegin(); it != o->_children.rend(); ++it)
            stack.push_back(it->get());
    }
    for (SceneObject* o : order) {
        o->_pendingDestroy = true;
        o->_activeInHierarchy = false;
        for (std::size_t i = 0; i < o->_components.size(); ++i) {
            stopRoutines(*o->_components[i]);
            deactivate(*o->_components[i]);
        }
    }
    for (SceneObject* o : order)
        for (std::size_t i = 0; i < o->_components.size(); ++i) {
            Component& c = *o->_components[i];
            if (c._awoken) {
                // A component that never had onCreate gets no onDestroyed.
                c._awoken = false;
                c.onDestroyed();
            }
            forget(c);
        }
}

} // namespace engine
