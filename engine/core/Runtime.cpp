#include "engine/core/Runtime.h"

#include "engine/core/Background.h"
#include "engine/core/Log.h"
#include "engine/core/detail/Lifecycle.h"

#include <algorithm>
#include <cassert>

namespace engine {
namespace {
Runtime* g_current = nullptr;
}

ComponentLifecycle::TeardownScope::TeardownScope(Runtime* runtime) : _runtime(runtime) {
    if (_runtime) ++_runtime->_teardownDepth;
}

ComponentLifecycle::TeardownScope::~TeardownScope() {
    if (_runtime) --_runtime->_teardownDepth;
}

namespace detail {
RoutineScheduler& currentScheduler() {
    return Runtime::current().routines();
}
} // namespace detail

Runtime::Runtime(std::unique_ptr<Clock> clock)
    : _clock(clock ? std::move(clock) : std::make_unique<RealClock>()) {
    assert(!g_current && "Runtime: only one runtime may exist at a time");
    g_current = this;
}

Runtime::~Runtime() {
    // Scenes go first so their hooks still see a live runtime.
    _scenes.unloadAll();
    // Workers may still hold the queue; what they post from now on is dropped.
    _posted->close();
    // No decode may outlive the app's runtime into the teardown of the globals it uses.
    joinBackgroundWork();
    g_current = nullptr;
}

Runtime& Runtime::current() {
    assert(g_current && "Runtime::current(): no runtime exists; create an engine::Runtime first");
    return *g_current;
}

Runtime* Runtime::tryCurrent() {
    return g_current;
}

int Runtime::addHook(Stage stage, Hook hook) {
    _hooks.push_back({_nextHookId, stage, std::make_shared<Hook>(std::move(hook))});
    return _nextHookId++;
}

void Runtime::removeHook(int id) {
    // A hook may remove itself or another while hooks run: mark now, erase after the pass.
    for (auto& h : _hooks)
        if (h.id == id) h.removed = true;
    if (_hookDepth == 0) std::erase_if(_hooks, [](const HookEntry& h) { return h.removed; });
}

void Runtime::runHooks(Stage stage) {
    ++_hookDepth;
    for (std::size_t i = 0; i < _hooks.size(); ++i)
        if (_hooks[i].stage == stage && !_hooks[i].removed) {
            auto hook = _hooks[i].hook; // the entry may move if a hook adds another
            (*hook)();
        }
    if (--_hookDepth == 0) std::erase_if(_hooks, [](const HookEntry& h) { return h.removed; });
}

void Runtime::post(std::function<void()> work) {
    _posted->post(std::move(work));
}

void Runtime::drainPosted() {
    // Work posted while draining waits for the next frame.
    _posted->run();
}

namespace {
constexpr std::uint8_t HookOfList[] = {2 /* frame */, 4 /* after frame */, 8 /* physics step */};
}

void Runtime::schedule(Component& c) {
    static_assert(HookOfList[FrameList] == Component::HookFrame &&
                  HookOfList[AfterFrameList] == Component::HookAfterFrame &&
                  HookOfList[PhysicsStepList] == Component::HookPhysicsStep);
    c._liveSlot = static_cast<int>(_live.size());
    LiveEntry entry{&c, {-1, -1, -1}};
    for (int h = 0; h < HookLists; ++h)
        if (!(c._unused & HookOfList[h])) {
            entry.hookSlot[h] = static_cast<std::int32_t>(_hookLists[h].size());
            _hookLists[h].push_back(reinterpret_cast<std::uintptr_t>(&c) | Unchecked);
        }
    _live.push_back(entry);
}

void Runtime::clearLiveSlot(std::size_t slot) {
    LiveEntry& entry = _live[slot];
    for (int h = 0; h < HookLists; ++h)
        if (entry.hookSlot[h] >= 0) {
            _hookLists[h][static_cast<std::size_t>(entry.hookSlot[h])] = Hole;
            ++_hookHoles[h];
        }
    entry = {nullptr, {-1, -1, -1}};
    ++_liveHoles;
}

// One frame hook over the live components that have it, in the order they became live;
// components that became live during this pass, or have not started, wait for a later one.
template <class Call> void Runtime::runComponentHook(int list, std::uint8_t hook, Call call) {
    auto& components = _hookLists[list];
    const std::size_t n = components.size();
    for (std::size_t i = 0; i < n; ++i) {
        const std::uintptr_t entry = components[i];
        if (!(entry & Unchecked)) [[likely]] {
            call(*reinterpret_cast<Component*>(entry));
            continue;
        }
        auto* c = reinterpret_cast<Component*>(entry & ~Unchecked);
        if (!c || !c->_started) continue;
        call(*c);
        // It may have gone meanwhile (destroyed, disabled), and the list may have grown.
        if (components[i] != entry) continue;
        if (c->_unused & hook) {
            // The base hook ran: the component does not have it and leaves the list.
            components[i] = Hole;
            ++_hookHoles[list];
            _live[static_cast<std::size_t>(c->_liveSlot)].hookSlot[list] = -1;
        } else {
            components[i] = reinterpret_cast<std::uintptr_t>(c);
        }
    }
}

void Runtime::compactLive() {
    if (_liveHoles > 0) {
        std::erase_if(_live, [](const LiveEntry& e) { return !e.component; });
        for (std::size_t i = 0; i < _live.size(); ++i)
            _live[i].component->_liveSlot = static_cast<int>(i);
        _liveHoles = 0;
    }
    for (int h = 0; h < HookLists; ++h) {
        if (_hookHoles[h] == 0) continue;
        auto& components = _hookLists[h];
        std::size_t kept = 0;
        for (std::uintptr_t entry : components)
            if (entry != Hole) {
                auto* c = reinterpret_cast<Component*>(entry & ~Unchecked);
                _live[static_cast<std::size_t>(c->_liveSlot)].hookSlot[h] =
                    static_cast<std::int32_t>(kept);
                components[kept++] = entry;
            }
        components.resize(kept);
        _hookHoles[h] = 0;
    }
}

void Runtime::step() {
    // 1. time
    double raw = _clock->nextDelta();
    float dt = static_cast<float>(std::min<double>(raw, _time.maxFrameTime));
    _time.realFrameTime = dt;
    _time.frameTime = dt * _time.speed;
    _time.elapsed += _time.frameTime;
    _time.realElapsed += static_cast<float>(raw);
    ++_time.frameNumber;
    _routines.beginFrame();

    // 2. input and network, then tracking results (poses, found and lost)
    runHooks(Stage::Poll);
    // A routine whose web request finished in the poll goes on now, not a frame later.
    _routines.runAfterPollPass();
    runHooks(Stage::Tracking);

    // 3. beforeFirstFrame, for components that became live before this frame
    if (!_pendingStart.empty()) {
        auto pending = std::move(_pendingStart);
        _pendingStart.clear();
        for (std::size_t i = 0; i < pending.size(); ++i) {
            Component* c = pending[i].get();
            if (!c || !c->_live) continue; // disabled or gone since; onEnabled queues it again
            if (!c->_started) {
                c->_started = true;
                if (!(c->_unused & Component::HookBeforeFirstFrame)) c->beforeFirstFrame();
            }
        }
    }

    // 4. fixed steps
    _fixedAccumulator += _time.frameTime;
    while (_fixedAccumulator >= _time.physicsStep && _time.physicsStep > 0) {
        _fixedAccumulator -= _time.physicsStep;
        runComponentHook(PhysicsStepList, Component::HookPhysicsStep,
                         [](Component& c) { c.onPhysicsStep(); });
        runHooks(Stage::Physics);
    }

    // 5. pointer events
    runHooks(Stage::Pointer);
    // 6. onFrame
    runComponentHook(FrameList, Component::HookFrame, [](Component& c) { c.onFrame(); });
    // 7. routines, then work posted from tasks
    _routines.runFramePass();
    drainPosted();
    // 8. animation
    runHooks(Stage::Animation);
    // 9. afterFrame, then audio with positions final
    runComponentHook(AfterFrameList, Component::HookAfterFrame,
                     [](Component& c) { c.afterFrame(); });
    runHooks(Stage::Audio);
    // 10. render, then the read-back for recording
    runHooks(Stage::Render);
    runHooks(Stage::ReadBack);
    // 11. end of frame
    _routines.runEndOfFramePass();
    // 12. destroys and scene activation
    processDestroys();
    _scenes.frameBoundary();
    compactLive();
}

void Runtime::step(int frames) {
    for (int i = 0; i < frames; ++i)
        step();
}

bool Runtime::stepUntil(const std::function<bool()>& done, int maxFrames) {
    for (int i = 0; i < maxFrames; ++i) {
        if (done()) return true;
        step();
    }
    return done();
}

void Runtime::destroy(SceneObject& object) {
    object._pendingDestroy = true;
    _destroyObjects.emplace_back(&object);
}

void Runtime::destroy(Component& component) {
    _destroyComponents.emplace_back(&component);
}

void Runtime::destroyNow(SceneObject& object) {
    if (_teardownDepth > 0) {
        Log::warning("destroyNow('" + object.name() +
                     "') was called during a teardown; it is deferred to the end of the frame "
                     "(use destroy() in disable and destroy hooks)");
        destroy(object);
        return;
    }
    ComponentLifecycle::TeardownScope scope(*this);
    std::unique_ptr<SceneObject> owned;
    if (SceneObject* p = object._parent) {
        auto it = std::find_if(p->_children.begin(), p->_children.end(),
                               [&](auto& c) { return c.get() == &object; });
        owned = std::move(*it);
        p->_children.erase(it);
    } else if (object._scene) {
        owned = object._scene->release(object);
    }
    ComponentLifecycle::teardown(object);
    owned.reset();
}

void Runtime::processDestroys() {
    // Destroying may queue more destroys (onDestroyed hooks); run until none are left.
    while (!_destroyObjects.empty() || !_destroyComponents.empty()) {
        auto components = std::move(_destroyComponents);
        _destroyComponents.clear();
        for (auto& ref : components) {
            Component* c = ref.get();
            if (!c) continue;
            SceneObject& owner = c->sceneObject();
            ComponentLifecycle::stopRoutines(*c);
            ComponentLifecycle::deactivate(*c);
            if (c->_awoken) {
                c->_awoken = false;
                c->onDestroyed();
            }
            auto it = std::find_if(owner._components.begin(), owner._components.end(),
                                   [&](auto& p) { return p.get() == c; });
            if (it != owner._components.end()) owner._components.erase(it);
        }
        auto objects = std::move(_destroyObjects);
        _destroyObjects.clear();
        for (auto& ref : objects)
            if (SceneObject* o = ref.get()) destroyNow(*o);
    }
}

SceneObject& copyObject(const SceneObject& original, Transform* parent, bool keepWorldPose) {
    auto copy = original.cloneTree();
    SceneObject& ref = *copy;
    if (parent) {
        SceneObject& p = parent->sceneObject();
        vec3 pos = ref._transform.localPosition();
        quat rot = ref._transform.localRotation();
        ref._parent = &p;
        p._children.push_back(std::move(copy));
        ref.setSceneRecursive(p._scene);
        if (keepWorldPose) {
            // The template's pose is taken as a world pose.
            ref._transform.setPosition(pos);
            ref._transform.setRotation(rot);
        }
        ref.refreshActive();
    } else {
        scenes().activeScene().adopt(std::move(copy));
    }
    return ref;
}

} // namespace engine
