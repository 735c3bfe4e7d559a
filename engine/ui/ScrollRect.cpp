/*
 * Moves a content rectangle behind a viewport and keeps scrollbars and listeners in step. Drags,
 * bars and setters all end in the content's anchored position, and the normalized position is
 * computed back from the actual rectangles through extent(). lateUpdate() compares that position
 * with the last one seen, then updates the bars and raises onValueChanged. The _syncing flag stops
 * bar updates from moving the content again.
 */
#include "engine/ui/ScrollRect.h"

#include "engine/core/SceneObject.h"
#include "engine/ui/detail/UiTree.h"

#include <algorithm>
#include <cmath>

namespace engine {
namespace {

// Drops the translation, so the result converts offsets between spaces, not points.
glm::mat2 linear(const glm::mat3& m) {
    return glm::mat2(vec2(m[0]), vec2(m[1]));
}

} // namespace

// Drag, listening and sync state are not copied. The references still name the original's objects
// until onCloned() maps them.
ScrollRect::ScrollRect(const ScrollRect& other)
    : Behaviour<ScrollRect>(other), onValueChanged(other.onValueChanged), _content(other._content),
      _viewport(other._viewport), _hBar(other._hBar), _vBar(other._vBar),
      _horizontal(other._horizontal), _vertical(other._vertical) {}

ScrollRect::~ScrollRect() = default;

RectTransform* ScrollRect::viewport() const {
    if (RectTransform* v = _viewport.get()) return v;
    return getComponent<RectTransform>();
}

// The method is chosen by comparing with _hBar, so a horizontal bar must be removed before _hBar
// changes and added after it.
void ScrollRect::listen(Scrollbar* bar, bool on) {
    if (!bar) return;
    auto method = bar == _hBar.get() ? &ScrollRect::onHorizontalBar : &ScrollRect::onVerticalBar;
    if (on)
        bar->onValueChanged.add(this, method);
    else
        bar->onValueChanged.remove(this, method);
}

// The order matters: the old bar is dropped while _hBar still names it, the new one added once it
// does. While disabled the bar is just stored, and onEnable() subscribes it.
void ScrollRect::setHorizontalScrollbar(Scrollbar* bar) {
    if (_listening) listen(_hBar.get(), false);
    _hBar = bar;
    if (_listening) listen(bar, true);
}

void ScrollRect::setVerticalScrollbar(Scrollbar* bar) {
    if (_listening) listen(_vBar.get(), false);
    _vBar = bar;
    if (_listening) listen(bar, true);
}

void ScrollRect::onEnable() {
    _listening = true;
    listen(_hBar.get(), true);
    listen(_vBar.get(), true);
    // A marker for lateUpdate(): the first pass after enabling fills the bars without raising
    // onValueChanged.
    _lastPosition = vec2(-1);
}

void ScrollRect::onDisable() {
    listen(_hBar.get(), false);
    listen(_vBar.get(), false);
    _listening = false;
    _dragging = false;
}

bool ScrollRect::extent(int axis, Extent& out) const {
    RectTransform* content = _content.get();
    RectTransform* view = viewport();
    if (!content || !view) return false;
    detail::UiNode vn, cn;
    if (!detail::nodeOf(view->sceneObject(), vn) || !detail::nodeOf(content->sceneObject(), cn))
        return false;
    if (std::abs(glm::determinant(vn.toScreen)) < 1e-12f) return false;
    // The content's bounds in the viewport's own space.
    const glm::mat3 toView = glm::inverse(vn.toScreen) * cn.toScreen;
    const Rect& r = cn.rect;
    // All four corners are taken because the content may be rotated or scaled against the
    // viewport; the extent is that of their bounding box.
    vec2 c[4] = {detail::apply(toView, r.min()), detail::apply(toView, {r.xMax(), r.y}),
                 detail::apply(toView, {r.x, r.yMax()}), detail::apply(toView, r.max())};
    vec2 lo = c[0], hi = c[0];
    for (auto& p : c)
        lo = glm::min(lo, p), hi = glm::max(hi, p);
    out = {lo[axis], hi[axis] - lo[axis], vn.rect.min()[axis], vn.rect.size()[axis]};
    return true;
}

// 0 shows the content's left or lower end, 1 the right or upper one. With a viewport from 0 to 100
// and content 400 long starting at -300, 300 are hidden and the result is 1. Content that fits
// gives 0; content pulled past an end gives values outside 0..1.
float ScrollRect::position(int axis) const {
    Extent e;
    if (!extent(axis, e)) return 0;
    const float hidden = e.contentSize - e.viewSize;
    if (hidden <= 1e-4f) return 0;
    return (e.viewMin - e.contentMin) / hidden;
}

void ScrollRect::setPosition(int axis, float value) {
    Extent e;
    RectTransform* content = _content.get();
    if (!content || !extent(axis, e)) return;
    const float hidden = e.contentSize - e.viewSize;
    if (hidden <= 1e-4f) return;
    // The inverse of position(): with viewMin 0 and 300 hidden, a value of 0.5 puts the content's
    // lower edge at -150.
    const float target = e.viewMin - std::clamp(value, 0.0f, 1.0f) * hidden;
    vec2 delta(0);
    delta[axis] = target - e.contentMin;
    // From viewport units to the units of the content's parent, where its position lives.
    detail::UiNode vn, pn;
    const SceneObject* parent = content->sceneObject().parent();
    if (!parent || !detail::nodeOf(viewport()->sceneObject(), vn) || !detail::nodeOf(*parent, pn))
        return;
    // Goes from the viewport to the screen and back into the parent, so differing scales or
    // rotations between the two are accounted for.
    const glm::mat2 toParent = glm::inverse(linear(pn.toScreen)) * linear(vn.toScreen);
    content->setAnchoredPosition(content->anchoredPosition() + toParent * delta);
}

vec2 ScrollRect::normalizedPosition() const {
    return {position(0), position(1)};
}

void ScrollRect::setNormalizedPosition(vec2 p) {
    setPosition(0, p.x);
    setPosition(1, p.y);
}

void ScrollRect::setHorizontalNormalizedPosition(float x) {
    setPosition(0, x);
}
void ScrollRect::setVerticalNormalizedPosition(float y) {
    setPosition(1, y);
}

void ScrollRect::onHorizontalBar(float value) {
    // While syncBars() sets the bar, its change event must not scroll the content back.
    if (!_syncing) setPosition(0, value);
}

void ScrollRect::onVerticalBar(float value) {
    if (!_syncing) setPosition(1, value);
}

void ScrollRect::onBeginDrag(const PointerEvent& event) {
    RectTransform* content = _content.get();
    if (!content || !content->sceneObject().parent()) return;
    // The pointer is tracked in the parent's space, which stays still while the content moves; in
    // the content's own space each move would shift the measurement.
    auto* parent = content->sceneObject().parent()->getComponent<RectTransform>();
    vec2 local;
    // From the press, so that the content stays under the finger across the drag threshold.
    if (!parent || !parent->screenPointToLocal(event.pressPosition, local)) return;
    _dragging = true;
    _dragStartPointer = local;
    _dragStartContent = content->anchoredPosition();
}

void ScrollRect::onDrag(const PointerEvent& event) {
    RectTransform* content = _content.get();
    if (!_dragging || !content) return;
    auto* parent = content->sceneObject().parent()->getComponent<RectTransform>();
    vec2 local;
    if (!parent || !parent->screenPointToLocal(event.position, local)) return;
    // Taken from the start of the drag, not summed per frame, so clamping causes no drift: after
    // an overshoot the content stays at its end until the pointer is back in range.
    vec2 moved = local - _dragStartPointer;
    if (!_horizontal) moved.x = 0;
    if (!_vertical) moved.y = 0;
    content->setAnchoredPosition(_dragStartContent + moved);
    // Clamped: the content never leaves a gap at either end.
    for (int axis = 0; axis < 2; ++axis) {
        Extent e;
        if (!extent(axis, e)) continue;
        // Content that fits has nothing to scroll, so this axis returns to where the drag found
        // it.
        if (e.contentSize - e.viewSize <= 1e-4f) {
            vec2 p = content->anchoredPosition();
            p[axis] = _dragStartContent[axis];
            content->setAnchoredPosition(p);
            continue;
        }
        float t = position(axis);
        if (t < 0 || t > 1) setPosition(axis, std::clamp(t, 0.0f, 1.0f));
    }
}

void ScrollRect::onEndDrag(const PointerEvent&) {
    _dragging = false;
}

void ScrollRect::syncBars() {
    _syncing = true;
    for (int axis = 0; axis < 2; ++axis) {
        Scrollbar* bar = axis == 0 ? _hBar.get() : _vBar.get();
        Extent e;
        if (!bar || !extent(axis, e)) continue;
        // A viewport of 100 over content of 400 gives a handle of 0.25; empty content gives a full
        // one.
        bar->setSize(e.contentSize > 0 ? std::clamp(e.viewSize / e.contentSize, 0.0f, 1.0f) : 1);
        bar->setValue(std::clamp(position(axis), 0.0f, 1.0f));
    }
    _syncing = false;
}

// Polling catches movement from any source and raises at most one event per frame.
void ScrollRect::lateUpdate() {
    const vec2 now = normalizedPosition();
    if (now == _lastPosition) return;
    const bool first = _lastPosition == vec2(-1);
    // Stored before listeners run, so content they move is noticed in the next pass.
    _lastPosition = now;
    syncBars();
    if (!first) onValueChanged.raise(now);
}

// Replaces the references taken over by the copy constructor with what the clone map gives for
// them.
void ScrollRect::onCloned(const CloneMap& map) {
    _content = map.map(_content);
    _viewport = map.map(_viewport);
    _hBar = map.map(_hBar);
    _vBar = map.map(_vBar);
}

} // namespace engine
