#pragma once
// The frame loop. One thread; each step() runs one frame in this order:
//
//   1. advance time (frameTime, elapsed, frameNumber) from the clock
//   2. Stage::Poll        input, network transfers; then routines waiting for an operation that
//                         finishes at the poll (a web request) and is done, so that the next
//                         request can go out in the frame the last one finished in
//   3. Stage::Tracking    tracking results: target poses, found and lost
//   4. beforeFirstFrame() for live components that have not had it
//   5. physics steps      onPhysicsStep() then Stage::Physics, once per elapsed physicsStep
//   6. Stage::Pointer     UI pointer events, then taps on colliders no UI target took
//   7. onFrame()
//   8. routines           waiting for the next frame, seconds, a condition or an operation;
//                         then continuations posted from tasks and other threads
//   9. Stage::Animation   animation and tweens
//  10. afterFrame()
//  11. Stage::Audio       the mix, with object positions final
//  12. Stage::Render
//  13. Stage::ReadBack    copies of what was drawn, for recording
//  14. routines           waiting for the end of the frame
//  15. deferred destroys, then scene activation (loads requested this frame or earlier)
//
// Creation hooks (onCreate, onEnabled) run at once when a component is added to an active
// object, an object is activated, or a template is instantiated. A component enabled during a
// frame gets beforeFirstFrame and onFrame from the next frame on, except when enabled at
// Stage::Poll or Stage::Tracking (content shown for a target found this frame): it starts in the
// same frame, before the physics steps.
#include "engine/core/Component.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/core/Routine.h"
#include "engine/core/Scenes.h"
#include "engine/core/Time.h"

#include <functional>
#include <memory>
#include <vector>

namespace engine {

enum class Stage { Poll, Tracking, Physics, Pointer, Animation, Audio, Render, ReadBack, Count };

class Runtime {
public:
    // Without a clock the runtime uses the real clock.
    explicit Runtime(std::unique_ptr<Clock> clock = nullptr);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // The runtime of this thread's app; exactly one exists at a time.
    static Runtime& current();
    static Runtime* tryCurrent();

    Scenes& scenes() { return _scenes; }
    const TimeState& time() const { return _time; }
    TimeState& time() { return _time; }
    Clock& clock() { return *_clock; }
    detail::RoutineScheduler& routines() { return _routines; }

    void step();
    void step(int frames);
    // Steps until `done` holds (checked after each frame) or maxFrames ran; returns done().
    bool stepUntil(const std::function<bool()>& done, int maxFrames);

    using Hook = std::function<void()>;
    int addHook(Stage stage, Hook hook);
    void removeHook(int id);

    // Runs `work` on the main thread at the routine point of a later frame. Thread-safe.
    void post(std::function<void()> work);
    // The queue behind post(), for workers to hold instead of the runtime: it outlives the
    // runtime and drops what is posted once the runtime is gone.
    const MainThreadQueueHandle& mainThreadQueue() const { return _posted; }

    // Deferred to the end of the frame; the object then reads as none through every Ref.
    void destroy(SceneObject& object);
    void destroy(Component& component);
    // At once, with its hooks. Not from a hook that runs during a teardown (a scene switch, a
    // destroy): the object may still be listed for that teardown, so it is deferred like
    // destroy() there, with a warning.
    void destroyNow(SceneObject& object);

    void quit() { _quit = true; }
    bool quitRequested() const { return _quit; }

private:
    friend class ComponentLifecycle;
    friend class Scenes;

    void runHooks(Stage stage);
    void processDestroys();
    void drainPosted();
    void compactLive();
    void schedule(Component& c);
    void clearLiveSlot(std::size_t slot);
    template <class Call> void runComponentHook(int list, std::uint8_t hook, Call call);

    std::unique_ptr<Clock> _clock;
    TimeState _time;
    double _fixedAccumulator = 0;
    detail::RoutineScheduler _routines{_time};
    Scenes _scenes;

    // Active and enabled components, in the order they became live, each with its place in the
    // hook lists. A frame hook has a dense list of its own of the live components that have it
    // (all of them until a call shows that a component does not override it), so that a pass
    // reads a contiguous array and touches only components that run that hook. An entry is the
    // component's address, with the Unchecked bit until a call showed that it has the hook;
    // a hole (Hole) stays until compaction at the end of the frame.
    static constexpr std::uintptr_t Unchecked = 1, Hole = Unchecked;
    enum { FrameList, AfterFrameList, PhysicsStepList, HookLists };
    struct LiveEntry {
        Component* component;
        std::int32_t hookSlot[HookLists];
    };
    std::vector<LiveEntry> _live;
    std::size_t _liveHoles = 0;
    std::vector<std::uintptr_t> _hookLists[HookLists];
    std::size_t _hookHoles[HookLists] = {};
    std::vector<Ref<Component>> _pendingStart;
    std::vector<Ref<SceneObject>> _destroyObjects;
    std::vector<Ref<Component>> _destroyComponents;

    struct HookEntry {
        int id;
        Stage stage;
        std::shared_ptr<Hook> hook;
        bool removed = false;
    };
    int _hookDepth = 0;
    std::vector<HookEntry> _hooks;
    int _nextHookId = 1;

    MainThreadQueueHandle _posted = std::make_shared<MainThreadQueue>();
    int _teardownDepth = 0;
    bool _quit = false;
};

// Conveniences over Runtime::current().
inline Scenes& scenes() {
    return Runtime::current().scenes();
}
inline void destroy(SceneObject& object) {
    Runtime::current().destroy(object);
}
inline void destroy(Component& component) {
    Runtime::current().destroy(component);
}
// Copies a template subtree into the active scene (or under `parent`, keeping the template's
// local pose unless keepWorldPose). The copy keeps the template's name.
SceneObject& copyObject(const SceneObject& original, Transform* parent = nullptr,
                        bool keepWorldPose = false);

} // namespace engine
