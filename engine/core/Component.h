#pragma once
// Behaviour components and their lifecycle hooks. The runtime calls, in this order over a
// component's life: onCreate (once, when its object is first active), onEnabled (each time it
// becomes active and enabled), beforeFirstFrame (once, before its first onFrame), onFrame /
// afterFrame / onPhysicsStep (while live: active and enabled), onTap (a touch that no UI target
// took hit its object's collider), onDisabled, onDestroyed. A hook that a component does not
// override is called at most once and then never scheduled again.
#include "engine/core/CloneMap.h"
#include "engine/core/Ref.h"
#include "engine/core/Routine.h"
#include "engine/core/detail/Pool.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace engine {

class SceneObject;
class Transform;
class Runtime;

class FieldVisitor;

class Component : public RefTarget {
public:
    Component() = default;
    Component(const Component& other) : RefTarget(other), _enabled(other._enabled) {}
    Component& operator=(const Component&) = delete;
    ~Component() override;

    // Components live in pooled blocks: a frame walks them in the order they were made.
    static void* operator new(std::size_t size) { return detail::poolAllocate(size); }
    static void operator delete(void* p, std::size_t size) noexcept { detail::poolFree(p, size); }

    SceneObject& sceneObject() const;
    Transform& transform() const;
    const std::string& name() const;

    bool enabled() const { return _enabled; }
    void setEnabled(bool enabled);
    bool isLive() const;

    // Runs the routine at once up to its first wait. It belongs to this component: it stops
    // when the object is destroyed or deactivated. Returns an empty handle when the object is
    // inactive (nothing runs).
    RoutineHandle startRoutine(Routine routine);
    void stopRoutine(const RoutineHandle& handle);
    void stopAllRoutines();

    template <class T> T* get() const;

    // Copy for copyObject; BehaviourComponent<T> provides it.
    virtual std::unique_ptr<Component> clone() const = 0;
    // The component's declared fields (ENGINE_FIELDS / ENGINE_SETTINGS in engine/core/Fields.h):
    // copyObject retargets the Refs and subscribers among them that point into the copied
    // subtree, and the scene inspector shows them.
    using FieldBase = Component;
    virtual void visitFields(FieldVisitor&) {}
    // After a whole subtree was copied and the declared fields remapped: for state that no
    // field list can describe.
    virtual void onCloned(const CloneMap&) {}

protected:
    virtual void onCreate() {}
    virtual void onEnabled() {}
    virtual void beforeFirstFrame() { _unused |= HookBeforeFirstFrame; }
    virtual void onFrame() { _unused |= HookFrame; }
    virtual void afterFrame() { _unused |= HookAfterFrame; }
    virtual void onPhysicsStep() { _unused |= HookPhysicsStep; }
    virtual void onDisabled() {}
    virtual void onDestroyed() {}

public:
    // Called by the input layer for a pointer down on this object's collider.
    virtual void onTap() {}

private:
    friend class SceneObject;
    friend class Runtime;
    friend class ComponentLifecycle;
    friend class detail::RoutineScheduler;

    enum Hook : std::uint8_t {
        HookBeforeFirstFrame = 1,
        HookFrame = 2,
        HookAfterFrame = 4,
        HookPhysicsStep = 8,
    };

    // Small, so that a frame's pass over components reads one cache line of each.
    SceneObject* _owner = nullptr;
    detail::RoutineState* _routines = nullptr; // running routines (newest first), scheduler's
    int _liveSlot = -1;                        // index in the runtime's live list
    bool _enabled : 1 = true;
    bool _awoken : 1 = false;
    bool _started : 1 = false;
    bool _live : 1 = false; // onEnabled ran and onDisabled has not: scheduled for frame hooks
    std::uint8_t _unused = 0;
};

// Base for concrete components: gives them the copy that copyObject needs.
template <class Derived, class Base = Component> class BehaviourComponent : public Base {
public:
    using Base::Base;
    using FieldBase = Base; // whose fields come before Derived's
    std::unique_ptr<Component> clone() const override {
        return std::make_unique<Derived>(static_cast<const Derived&>(*this));
    }
};

} // namespace engine

#include "engine/core/SceneObject.h"
