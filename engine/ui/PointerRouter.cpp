/*
 * Turns the frame's touches into UI events. Enabled routers each hook Stage::Pointer, but only the
 * one enabled last runs process(), which keeps one Pointer per finger from press to release.
 * press() picks the handlers by a hit test and holds them as Refs, and move() and release() send
 * to those same components wherever the finger goes. Handlers may disable the router, which
 * empties the pointer list, so events are built and Refs copied before handlers run.
 */
#include "engine/ui/PointerRouter.h"

#include "engine/core/Runtime.h"
#include "engine/input/Input.h"
#include "engine/render/Overlay.h"
#include "engine/ui/UiRoot.h"
#include "engine/ui/Visual.h"
#include "engine/ui/detail/UiTree.h"

#include <algorithm>

namespace engine {
namespace {

// Enabled routers in the order they were enabled. The back is the current one, so disabling it
// hands input to the one before.
std::vector<PointerRouter*>& systems() {
    static std::vector<PointerRouter*> list;
    return list;
}

SceneRayCaster& rayCaster() {
    static SceneRayCaster caster;
    return caster;
}

// The first active, enabled component implementing H, from `start` up through its parents.
template <class H> Component* handlerFrom(SceneObject* start) {
    // Passes over disabled handlers and goes on searching upwards. Among several on one object,
    // the first in component order wins.
    for (SceneObject* o = start; o; o = o->parent())
        for (auto& c : o->components())
            if (c->isLive() && dynamic_cast<H*>(c.get())) return c.get();
    return nullptr;
}

// Checks the component again at delivery: one that has gone or been disabled since the press gives
// nullptr, and its event is dropped.
template <class H> H* as(const Ref<Component>& ref) {
    Component* c = ref.get();
    return c && c->isLive() ? dynamic_cast<H*>(c) : nullptr;
}

// Every live drag listener on the object of the drag's handler (a slider and what reacts to the
// end of its drag sit side by side). A snapshot, since a listener may change the object.
template <class F> void eachDragListener(const Ref<Component>& drag, F call) {
    Component* handler = drag.get();
    if (!handler || !handler->isLive()) return;
    std::vector<Ref<Component>> listeners;
    for (auto& c : handler->sceneObject().components())
        if (c->isLive() && dynamic_cast<DragListener*>(c.get())) listeners.emplace_back(c.get());
    // as() tests each listener again, so one disabled or destroyed by an earlier listener's call
    // is skipped.
    for (auto& l : listeners)
        if (auto* d = as<DragListener>(l)) call(*d);
}

} // namespace

// Copies only the setting. Fingers in progress and the hook belong to the original, and the copy
// registers itself when it is enabled.
PointerRouter::PointerRouter(const PointerRouter& other)
    : BehaviourComponent<PointerRouter>(other), _dragThreshold(other._dragThreshold) {}

PointerRouter::~PointerRouter() {
    std::erase(systems(), this);
}

PointerRouter* PointerRouter::current() {
    return systems().empty() ? nullptr : systems().back();
}

void PointerRouter::setSceneRayCaster(SceneRayCaster caster) {
    rayCaster() = std::move(caster);
}

void PointerRouter::tapScene(vec2 position) {
    if (!rayCaster()) return;
    Camera* camera = Camera::tagged(Camera::MainCameraTag);
    if (!camera) {
        auto all = Camera::cameras();
        if (all.empty()) return;
        camera = all.front();
    }
    // The ray caster may return an inactive object, which gets no tap.
    SceneObject* hit = rayCaster()(camera->rayThroughPixel(position));
    if (!hit || !hit->isActiveInTree()) return;
    // A snapshot: a handler may add, remove or destroy components.
    std::vector<Ref<Component>> targets;
    for (auto& c : hit->components())
        if (c->isLive()) targets.emplace_back(c.get());
    for (auto& t : targets)
        if (Component* c = t.get(); c && c->isLive()) c->onTap();
}

void PointerRouter::onEnabled() {
    systems().push_back(this);
    _hook = Runtime::current().addHook(Stage::Pointer, [this] {
        if (current() == this) process();
    });
}

// Fingers still down are forgotten without a release or drag end. Their later moves find no
// Pointer and are ignored until a new touch begins.
void PointerRouter::onDisabled() {
    std::erase(systems(), this);
    if (auto* rt = Runtime::tryCurrent()) rt->removeHook(_hook);
    _hook = 0;
    _pointers.clear();
}

void PointerRouter::hitTestAll(vec2 screen, std::vector<PointerHit>& out) const {
    out.clear();
    Overlay::all(_overlays);
    // Top uiRoot first: the last drawn is the first hit.
    for (auto it = _overlays.rbegin(); it != _overlays.rend(); ++it) {
        auto* uiRoot = dynamic_cast<UiRoot*>(*it);
        if (!uiRoot || !uiRoot->isRootUi() || !uiRoot->sceneObject().isActiveInTree()) continue;
        const std::size_t first = out.size();
        auto visit = [&](const detail::UiNode& node) {
            for (auto& c : node.object->components()) {
                auto* g = dynamic_cast<Visual*>(c.get());
                if (g && g->enabled() && g->hitTarget() && detail::hits(node, screen))
                    out.push_back(
                        {Ref<SceneObject>(node.object), Ref<Visual>(g), uiRoot->drawOrder()});
            }
        };
        detail::walk(detail::canvasNode(*uiRoot), visit);
        // Reverses only this root's hits, since those of the roots above it are already in place.
        // If the upper root's walk finds A, B and the lower one's C, D, the result is B, A, D, C.
        std::reverse(out.begin() + static_cast<long>(first), out.end());
    }
}

std::vector<PointerHit> PointerRouter::hitTestAll(vec2 screen) const {
    std::vector<PointerHit> out;
    hitTestAll(screen, out);
    return out;
}

bool PointerRouter::pointerOverUi(vec2 screen) const {
    hitTestAll(screen, _hits);
    return !_hits.empty();
}

SceneObject* PointerRouter::topmost(vec2 screen) const {
    hitTestAll(screen, _hits);
    return _hits.empty() ? nullptr : _hits.front().object.get();
}

PointerRouter::Pointer* PointerRouter::find(int id) {
    for (auto& p : _pointers)
        if (p.id == id) return &p;
    return nullptr;
}

// `current` comes from a fresh hit test at `position`, so during a drag it can differ from
// `pressed`. The test overwrites the _hits scratch list.
PointerEvent PointerRouter::event(const Pointer& p, vec2 position, vec2 delta) const {
    PointerEvent e;
    e.pointerId = p.id;
    e.position = position;
    e.delta = delta;
    e.pressPosition = p.pressPosition;
    e.pressed = p.pressed;
    e.current = Ref<SceneObject>(topmost(position));
    e.dragging = p.dragging;
    return e;
}

void PointerRouter::process() {
    // Pointers whose touch is gone without an end (input reset) are dropped quietly.
    std::erase_if(_pointers, [](const Pointer& p) {
        auto touches = Input::touches();
        return std::none_of(touches.begin(), touches.end(),
                            [&](const Touch& t) { return t.finger == p.id; });
    });
    for (const Touch& t : Input::touches()) {
        if (!isLive()) return; // a handler switched the UI's input off
        switch (t.phase) {
        case TouchState::Began: {
            _pointers.push_back({});
            Pointer& p = _pointers.back();
            p.id = t.finger;
            press(p, t.position);
            break;
        }
        case TouchState::Moved:
        case TouchState::Stationary:
            if (Pointer* p = find(t.finger)) move(*p, t.position, t.deltaPosition);
            break;
        case TouchState::Ended:
        case TouchState::Canceled:
            if (Pointer* p = find(t.finger)) {
                // Works on a copy and removes the entry first, so handlers that change the list
                // cannot invalidate the pointer being released.
                Pointer done = *p;
                std::erase_if(_pointers, [&](const Pointer& q) { return q.id == done.id; });
                release(done, t.position, t.phase == TouchState::Canceled);
            }
            break;
        }
    }
}

// Looks up the three handlers separately, so they may sit on different objects: a press on a
// button inside a scroll view can find the tap handler on the button and the drag handler on the
// view.
void PointerRouter::press(Pointer& p, vec2 position) {
    SceneObject* hit = topmost(position);
    p.pressPosition = p.lastPosition = position;
    p.pressed = hit;
    p.down = handlerFrom<PressListener>(hit);
    p.click = handlerFrom<TapListener>(hit);
    p.drag = handlerFrom<DragListener>(hit);
    p.clickAllowed = true;
    // The pointer stays listed with no handlers, so its later moves and release deliver nothing.
    if (!hit) {
        // No UI target took it: it goes into the scene. Nothing touches `p` after the handlers.
        tapScene(position);
        return;
    }
    const PointerEvent e = event(p, position, vec2(0));
    const Ref<Component> drag = p.drag;
    const int id = p.id;
    if (auto* h = as<PressListener>(p.down)) h->onPressed(e);
    // The handler may have changed the pointer list; look the pointer up again.
    Pointer* again = find(id);
    if (!again) return;
    // Begins the drag only after onPressed, using the Ref copied before that call, and skips it if
    // the handler ended this pointer.
    if (auto* d = as<DragListener>(drag); d && !d->usesDragThreshold())
        beginDrag(*again, position, vec2(0));
}

void PointerRouter::beginDrag(Pointer& p, vec2 position, vec2 delta) {
    p.dragging = true;
    Component* dragger = p.drag.get();
    SceneObject* from = dragger ? &dragger->sceneObject() : nullptr;
    // A drag taken by someone else than the press's click target ends that click.
    if (p.click.get() && (!dragger || &p.click->sceneObject() != from)) p.clickAllowed = false;
    const PointerEvent e = event(p, position, delta);
    eachDragListener(p.drag, [&](DragListener& d) { d.onDragBegin(e); });
}

void PointerRouter::move(Pointer& p, vec2 position, vec2 delta) {
    if (!p.drag.get()) return;
    if (!p.dragging) {
        // The distance is measured from the press, not from the last frame. With a threshold of
        // 10, a finger 6 right and 8 up is exactly 10 away and begins the drag.
        if (glm::distance(position, p.pressPosition) < _dragThreshold) return;
        const int id = p.id;
        beginDrag(p, position, delta);
        Pointer* again = find(id);
        if (!again) return;
        // The frame that begins the drag also sends its first move, with the same position and
        // delta.
        const PointerEvent moved = event(*again, position, delta);
        eachDragListener(again->drag, [&](DragListener& d) { d.onDragMove(moved); });
        again->lastPosition = position;
        return;
    }
    // A resting finger sends no moves, so listeners can tell a pause by the time since their last
    // one.
    if (position == p.lastPosition) return;
    p.lastPosition = position;
    const PointerEvent moved = event(p, position, delta);
    eachDragListener(p.drag, [&](DragListener& d) { d.onDragMove(moved); });
}

// Sends the release, then the tap, then the drag end. A canceled touch still gets the first and
// last, so pressed and dragging states can be undone, but no tap.
void PointerRouter::release(Pointer& p, vec2 position, bool canceled) {
    const PointerEvent e = event(p, position, vec2(0));
    // Goes to the component that took the press, and only if that one also implements
    // ReleaseListener.
    if (auto* h = as<ReleaseListener>(p.down)) h->onReleased(e);
    if (!canceled && p.clickAllowed && p.click.get()) {
        // Compares handlers rather than hit objects, so pressing a button's label and releasing on
        // its background still counts as a tap.
        Component* now = handlerFrom<TapListener>(e.current.get());
        if (now == p.click.get())
            if (auto* h = as<TapListener>(p.click)) h->onTapped(e);
    }
    if (p.dragging) eachDragListener(p.drag, [&](DragListener& d) { d.onDragEnd(e); });
}

} // namespace engine
