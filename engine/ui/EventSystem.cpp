/*
 * Turns each frame's touches into calls on UI handlers. process() keeps one Pointer record per
 * finger and takes it through press, move, beginDrag and release, while raycastAll() finds what
 * lies under a point. The down, click and drag handlers are chosen at the press and held as Refs;
 * as() checks them again at later calls. A handler can disable this system and so empty
 * `_pointers`, which is why records are copied or looked up again by id around calls.
 */
#include "engine/ui/EventSystem.h"

#include "engine/core/Runtime.h"
#include "engine/input/Input.h"
#include "engine/render/Overlay.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/detail/UiTree.h"

#include <algorithm>

namespace engine {
namespace {

// Enabled systems in the order they were enabled, the current one last. The pointers are raw, so
// both onDisable() and the destructor take theirs out.
std::vector<EventSystem*>& systems() {
    static std::vector<EventSystem*> list;
    return list;
}

// The first active, enabled component implementing H, from `start` up through its parents.
template <class H> Component* handlerFrom(SceneObject* start) {
    for (SceneObject* o = start; o; o = o->parent())
        for (auto& c : o->components())
            if (c->isActiveAndEnabled() && dynamic_cast<H*>(c.get())) return c.get();
    return nullptr;
}

// Null when the component has been destroyed, deactivated or disabled since it was stored.
template <class H> H* as(const Ref<Component>& ref) {
    Component* c = ref.get();
    return c && c->isActiveAndEnabled() ? dynamic_cast<H*>(c) : nullptr;
}

} // namespace

// Copies the setting only. With a copied `_hook`, disabling the copy would remove the original's
// hook.
EventSystem::EventSystem(const EventSystem& other)
    : Behaviour<EventSystem>(other), _dragThreshold(other._dragThreshold) {}

EventSystem::~EventSystem() {
    std::erase(systems(), this);
}

EventSystem* EventSystem::current() {
    return systems().empty() ? nullptr : systems().back();
}

void EventSystem::onEnable() {
    systems().push_back(this);
    // Each enabled system has its own hook, but only the current one does the work; when that one
    // is disabled, the one enabled before it takes over.
    _hook = Runtime::current().addHook(Stage::Pointer, [this] {
        if (current() == this) process();
    });
}

void EventSystem::onDisable() {
    std::erase(systems(), this);
    if (auto* rt = Runtime::tryCurrent()) rt->removeHook(_hook);
    _hook = 0;
    // Fingers still down get no release, and are ignored after re-enabling until they touch anew.
    _pointers.clear();
}

void EventSystem::raycastAll(vec2 screen, std::vector<RaycastResult>& out) const {
    out.clear();
    Overlay::all(_overlays);
    // Top canvas first: the last drawn is the first hit.
    for (auto it = _overlays.rbegin(); it != _overlays.rend(); ++it) {
        auto* canvas = dynamic_cast<Canvas*>(*it);
        if (!canvas || !canvas->isRootCanvas() || !canvas->sceneObject().activeInHierarchy())
            continue;
        const std::size_t first = out.size();
        auto visit = [&](const detail::UiNode& node) {
            for (auto& c : node.object->components()) {
                auto* g = dynamic_cast<Graphic*>(c.get());
                if (g && g->enabled() && g->raycastTarget() && detail::hits(node, screen))
                    out.push_back(
                        {Ref<SceneObject>(node.object), Ref<Graphic>(g), canvas->sortingOrder()});
            }
        };
        detail::walk(detail::canvasNode(*canvas), visit);
        // Reverses only this canvas's hits, leaving those of higher canvases in front. If the top
        // canvas yields a1, a2 in draw order and the next b1, b2, the result is a2, a1, b2, b1.
        std::reverse(out.begin() + static_cast<long>(first), out.end());
    }
}

std::vector<RaycastResult> EventSystem::raycastAll(vec2 screen) const {
    std::vector<RaycastResult> out;
    raycastAll(screen, out);
    return out;
}

bool EventSystem::isPointerOverUI(vec2 screen) const {
    raycastAll(screen, _hits);
    return !_hits.empty();
}

SceneObject* EventSystem::topmost(vec2 screen) const {
    raycastAll(screen, _hits);
    return _hits.empty() ? nullptr : _hits.front().object.get();
}

EventSystem::Pointer* EventSystem::find(int id) {
    for (auto& p : _pointers)
        if (p.id == id) return &p;
    return nullptr;
}

// Runs a fresh hit test for `current`, which overwrites `_hits`.
PointerEvent EventSystem::event(const Pointer& p, vec2 position, vec2 delta) const {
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

void EventSystem::process() {
    // Pointers whose touch is gone without an end (input reset) are dropped quietly.
    std::erase_if(_pointers, [](const Pointer& p) {
        auto touches = Input::touches();
        return std::none_of(touches.begin(), touches.end(),
                            [&](const Touch& t) { return t.fingerId == p.id; });
    });
    for (const Touch& t : Input::touches()) {
        if (!isActiveAndEnabled()) return; // a handler switched the UI's input off
        switch (t.phase) {
        case TouchPhase::Began: {
            _pointers.push_back({});
            Pointer& p = _pointers.back();
            p.id = t.fingerId;
            press(p, t.position);
            break;
        }
        case TouchPhase::Moved:
        case TouchPhase::Stationary:
            // A touch without a record, such as one that began while the system was disabled, is
            // skipped.
            if (Pointer* p = find(t.fingerId)) move(*p, t.position, t.deltaPosition);
            break;
        case TouchPhase::Ended:
        case TouchPhase::Canceled:
            if (Pointer* p = find(t.fingerId)) {
                // Works on a copy with the record already removed, since a handler called by
                // release() may clear the list.
                Pointer done = *p;
                std::erase_if(_pointers, [&](const Pointer& q) { return q.id == done.id; });
                release(done, t.position, t.phase == TouchPhase::Canceled);
            }
            break;
        }
    }
}

void EventSystem::press(Pointer& p, vec2 position) {
    SceneObject* hit = topmost(position);
    p.pressPosition = p.lastPosition = position;
    p.pressed = hit;
    p.down = handlerFrom<PointerDownHandler>(hit);
    p.click = handlerFrom<PointerClickHandler>(hit);
    p.drag = handlerFrom<DragHandler>(hit);
    p.clickAllowed = true;
    const PointerEvent e = event(p, position, vec2(0));
    // Copied out because `p` may dangle once the down handler has run.
    const Ref<Component> drag = p.drag;
    const int id = p.id;
    if (auto* h = as<PointerDownHandler>(p.down)) h->onPointerDown(e);
    // The handler may have changed the pointer list; look the pointer up again.
    Pointer* again = find(id);
    if (!again) return;
    // Handlers that opt out of the threshold begin dragging at the press, before any movement.
    if (auto* d = as<DragHandler>(drag); d && !d->usesDragThreshold())
        beginDrag(*again, position, vec2(0));
}

void EventSystem::beginDrag(Pointer& p, vec2 position, vec2 delta) {
    // Set before the event is built, so that the event reports dragging and a later move doesn't
    // begin the drag again.
    p.dragging = true;
    Component* dragger = p.drag.get();
    SceneObject* from = dragger ? &dragger->sceneObject() : nullptr;
    p.endDrag = handlerFrom<EndDragHandler>(from);
    // A drag taken by someone else than the press's click target ends that click.
    if (p.click.get() && (!dragger || &p.click->sceneObject() != from)) p.clickAllowed = false;
    const PointerEvent e = event(p, position, delta);
    if (auto* h = dynamic_cast<BeginDragHandler*>(handlerFrom<BeginDragHandler>(from)))
        h->onBeginDrag(e);
}

void EventSystem::move(Pointer& p, vec2 position, vec2 delta) {
    if (!p.drag.get()) return;
    if (!p.dragging) {
        // Measured from the press point, not per frame: at the default of 10, steps of 6 and 5
        // pixels in one direction start the drag on the second.
        if (glm::distance(position, p.pressPosition) < _dragThreshold) return;
        const int id = p.id;
        beginDrag(p, position, delta);
        Pointer* again = find(id);
        if (!again) return;
        // The frame that begins a drag also delivers its first onDrag, with the same delta.
        if (auto* d = as<DragHandler>(again->drag)) d->onDrag(event(*again, position, delta));
        again->lastPosition = position;
        return;
    }
    if (position == p.lastPosition) return;
    // Stored before the call, because the handler may clear the list that `p` lives in.
    p.lastPosition = position;
    if (auto* d = as<DragHandler>(p.drag)) d->onDrag(event(p, position, delta));
}

// The order is up, click, end drag. A cancelled touch still gets up and end drag, but no click.
// The event is built once, so all three see the same target.
void EventSystem::release(Pointer& p, vec2 position, bool canceled) {
    const PointerEvent e = event(p, position, vec2(0));
    if (auto* h = as<PointerUpHandler>(p.down)) h->onPointerUp(e);
    if (!canceled && p.clickAllowed && p.click.get()) {
        // Compares handlers, not hit objects: pressing a button's label and releasing on its
        // background both lead up to the button, so that is a click.
        Component* now = handlerFrom<PointerClickHandler>(e.current.get());
        if (now == p.click.get())
            if (auto* h = as<PointerClickHandler>(p.click)) h->onPointerClick(e);
    }
    if (p.dragging)
        if (auto* h = as<EndDragHandler>(p.endDrag)) h->onEndDrag(e);
}

} // namespace engine
