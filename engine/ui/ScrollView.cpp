/*
 * Scrolls a content rectangle behind a viewport by changing the content's anchorOffset. The scroll
 * position is not stored but worked out from the two rectangles by extent(), where 0 to 1 per axis
 * spans the part that does not fit. Drags, scrollbars and setters move the content directly. A
 * drag also leaves a velocity, which afterFrame() lets glide out or spring back before it passes a
 * changed position on to the bars and to onValueChanged.
 */
#include "engine/ui/ScrollView.h"

#include "engine/core/SceneObject.h"
#include "engine/core/Time.h"
#include "engine/ui/detail/UiTree.h"

#include <algorithm>
#include <cmath>

namespace engine {
namespace {

// Drops the translation, so the result converts distances between spaces, not points.
glm::mat2 linear(const glm::mat3& m) {
    return glm::mat2(vec2(m[0]), vec2(m[1]));
}

} // namespace

// Drag state, velocity and the listening flag are left out: the copy subscribes to its bars in its
// own onEnabled().
ScrollView::ScrollView(const ScrollView& other)
    : BehaviourComponent<ScrollView>(other), onValueChanged(other.onValueChanged),
      _content(other._content), _viewport(other._viewport),
      _horizontalScrollbar(other._horizontalScrollbar),
      _verticalScrollbar(other._verticalScrollbar), _horizontal(other._horizontal),
      _vertical(other._vertical), _ends(other._ends), _inertia(other._inertia),
      _deceleration(other._deceleration), _elasticity(other._elasticity) {}

ScrollView::~ScrollView() = default;

UiRect* ScrollView::viewport() const {
    if (UiRect* v = _viewport.get()) return v;
    return get<UiRect>();
}

// The handler is chosen by comparing `bar` with _horizontalScrollbar. The setters therefore
// unsubscribe the old bar before assigning the member and subscribe the new one after.
void ScrollView::listen(Scrollbar* bar, bool on) {
    if (!bar) return;
    auto method = bar == _horizontalScrollbar.get() ? &ScrollView::onHorizontalBar
                                                    : &ScrollView::onVerticalBar;
    // A copied bar may already call this copy (copyObject retargets its handlers): never twice.
    bar->onValueChanged.remove(this, method);
    if (on) bar->onValueChanged.add(this, method);
}

void ScrollView::setHorizontalScrollbar(Scrollbar* bar) {
    if (_listening) listen(_horizontalScrollbar.get(), false);
    _horizontalScrollbar = bar;
    if (_listening) listen(bar, true);
}

void ScrollView::setVerticalScrollbar(Scrollbar* bar) {
    if (_listening) listen(_verticalScrollbar.get(), false);
    _verticalScrollbar = bar;
    if (_listening) listen(bar, true);
}

void ScrollView::onEnabled() {
    _listening = true;
    listen(_horizontalScrollbar.get(), true);
    listen(_verticalScrollbar.get(), true);
    // Marks that no position has been reported yet, so the next afterFrame() sets the bars without
    // raising onValueChanged.
    _lastPosition = vec2(-1);
}

void ScrollView::onDisabled() {
    listen(_horizontalScrollbar.get(), false);
    listen(_verticalScrollbar.get(), false);
    _listening = false;
    _dragging = false;
    _velocity = vec2(0);
}

// Measures content and viewport along one axis in the viewport's units. Returns false, leaving
// `out` alone, when either has no node or the viewport's transform is too flat to invert.
bool ScrollView::extent(int axis, Extent& out) const {
    UiRect* content = _content.get();
    UiRect* view = viewport();
    if (!content || !view) return false;
    detail::UiNode vn, cn;
    if (!detail::nodeOf(view->sceneObject(), vn) || !detail::nodeOf(content->sceneObject(), cn))
        return false;
    if (std::abs(glm::determinant(vn.toScreen)) < 1e-12f) return false;
    // The content's bounds in the viewport's own space.
    const glm::mat3 toView = glm::inverse(vn.toScreen) * cn.toScreen;
    const Rect& r = cn.rect;
    // All four corners are needed because a rotated content's extremes need not lie at its min and
    // max.
    vec2 c[4] = {detail::apply(toView, r.min()), detail::apply(toView, {r.xMax(), r.y}),
                 detail::apply(toView, {r.x, r.yMax()}), detail::apply(toView, r.max())};
    vec2 lo = c[0], hi = c[0];
    for (auto& p : c)
        lo = glm::min(lo, p), hi = glm::max(hi, p);
    out = {lo[axis], hi[axis] - lo[axis], vn.rect.min()[axis], vn.rect.size()[axis]};
    return true;
}

// With a view of 100 starting at 0 and a content of 300 starting at -50, 200 are hidden and the
// position is 50 / 200 = 0.25. Past an end it leaves 0..1. Content that fits gives 0, which also
// avoids dividing by zero.
float ScrollView::position(int axis) const {
    Extent e;
    if (!extent(axis, e)) return 0;
    const float hidden = e.contentSize - e.viewSize;
    if (hidden <= 1e-4f) return 0;
    return (e.viewMin - e.contentMin) / hidden;
}

void ScrollView::setPosition(int axis, float value) {
    Extent e;
    UiRect* content = _content.get();
    if (!content || !extent(axis, e)) return;
    const float hidden = e.contentSize - e.viewSize;
    if (hidden <= 1e-4f) return;
    // In the same case a value of 0.5 puts the content's start at 0 - 0.5 * 200 = -100, a shift of
    // -50. The clamp keeps callers from scrolling past an end.
    const float target = e.viewMin - std::clamp(value, 0.0f, 1.0f) * hidden;
    vec2 delta(0);
    delta[axis] = target - e.contentMin;
    // From viewport units to the units of the content's parent, where its position lives.
    detail::UiNode vn, pn;
    const SceneObject* parent = content->sceneObject().parent();
    if (!parent || !detail::nodeOf(viewport()->sceneObject(), vn) || !detail::nodeOf(*parent, pn))
        return;
    const glm::mat2 toParent = glm::inverse(linear(pn.toScreen)) * linear(vn.toScreen);
    content->setAnchorOffset(content->anchorOffset() + toParent * delta);
}

vec2 ScrollView::scrollPosition() const {
    return {position(0), position(1)};
}

void ScrollView::setScrollPosition(vec2 p) {
    setPosition(0, p.x);
    setPosition(1, p.y);
}

void ScrollView::setScrollX(float x) {
    setPosition(0, x);
}
void ScrollView::setScrollY(float y) {
    setPosition(1, y);
}

void ScrollView::onHorizontalBar(float value) {
    // Changes raised while syncBars() writes to the bar are ignored. Its clamped value would
    // otherwise pull an elastic overshoot straight back to the end.
    if (!_syncing) setPosition(0, value);
}

void ScrollView::onVerticalBar(float value) {
    if (!_syncing) setPosition(1, value);
}

// Pointer and content start are both kept in the units of the content's parent, so onDragMove()
// can add their difference directly. If the parent has no UiRect, _dragging stays false and the
// moves do nothing.
void ScrollView::onDragBegin(const PointerEvent& event) {
    UiRect* content = _content.get();
    if (!content || !content->sceneObject().parent()) return;
    auto* parent = content->sceneObject().parent()->get<UiRect>();
    vec2 local;
    // From the press, so that the content stays under the finger across the drag threshold.
    if (!parent || !parent->screenPointToLocal(event.pressPosition, local)) return;
    _dragging = true;
    _dragStartPointer = local;
    _dragStartContent = content->anchorOffset();
    _velocity = vec2(0);
    _lastDragOffset = _dragStartContent;
    _lastDragTime = Time::realElapsed();
}

// Signed distance past an end in viewport units. With a view of 100 at 0 and a content of 300, a
// content start of 20 gives -20 and one of -230 gives 230 - 200 = 30.
float ScrollView::overshoot(int axis) const {
    Extent e;
    if (!extent(axis, e)) return 0;
    const float hidden = std::max(0.0f, e.contentSize - e.viewSize);
    const float scrolled = e.viewMin - e.contentMin; // 0 .. hidden inside
    if (scrolled < 0) return scrolled;
    if (scrolled > hidden) return scrolled - hidden;
    return 0;
}

void ScrollView::moveContent(int axis, float viewUnits) {
    UiRect* content = _content.get();
    if (!content || !content->sceneObject().parent()) return;
    detail::UiNode vn, pn;
    if (!detail::nodeOf(viewport()->sceneObject(), vn) ||
        !detail::nodeOf(*content->sceneObject().parent(), pn))
        return;
    vec2 delta(0);
    delta[axis] = -viewUnits; // scrolling on moves the content back
    const glm::mat2 toParent = glm::inverse(linear(pn.toScreen)) * linear(vn.toScreen);
    content->setAnchorOffset(content->anchorOffset() + toParent * delta);
}

void ScrollView::onDragMove(const PointerEvent& event) {
    UiRect* content = _content.get();
    if (!_dragging || !content) return;
    auto* parent = content->sceneObject().parent()->get<UiRect>();
    vec2 local;
    if (!parent || !parent->screenPointToLocal(event.position, local)) return;
    // Measured from the start of the drag, not from the last move, so the limits below apply
    // afresh each time and errors do not add up.
    vec2 moved = local - _dragStartPointer;
    if (!_horizontal) moved.x = 0;
    if (!_vertical) moved.y = 0;
    content->setAnchorOffset(_dragStartContent + moved);
    for (int axis = 0; axis < 2; ++axis) {
        Extent e;
        if (!extent(axis, e)) continue;
        // Content that fits on this axis goes back to where the drag found it.
        if (e.contentSize - e.viewSize <= 1e-4f) {
            vec2 p = content->anchorOffset();
            p[axis] = _dragStartContent[axis];
            content->setAnchorOffset(p);
            continue;
        }
        const float over = overshoot(axis);
        if (over == 0) continue;
        if (_ends == ScrollEnds::Clamped) {
            setPosition(axis, std::clamp(position(axis), 0.0f, 1.0f));
        } else {
            // Rubber band: the farther past the end, the less the content follows.
            const float shown = over * e.viewSize / (e.viewSize + std::abs(over));
            moveContent(axis, shown - over);
        }
    }
    // Speed of the last move, for the glide after release.
    const float now = Time::realElapsed();
    const vec2 offset = content->anchorOffset();
    // Uses the offset after the limits, so pushing against a clamped end builds up no speed. Two
    // moves at the same clock time would divide by zero, so the second keeps the old velocity.
    if (now > _lastDragTime) _velocity = (offset - _lastDragOffset) / (now - _lastDragTime);
    _lastDragOffset = offset;
    _lastDragTime = now;
}

void ScrollView::onDragEnd(const PointerEvent&) {
    _dragging = false;
    // A finger that stopped before lifting leaves nothing to glide.
    if (!_inertia || Time::realElapsed() - _lastDragTime > 0.1f) _velocity = vec2(0);
}

void ScrollView::glide(float dt) {
    UiRect* content = _content.get();
    if (!content || _dragging || dt <= 0) return;
    for (int axis = 0; axis < 2; ++axis) {
        const float over = overshoot(axis);
        if (_ends == ScrollEnds::Elastic && over != 0) {
            // Spring back over `elasticity` seconds; a glide into the end stops there.
            _velocity[axis] = 0;
            // With 40 over, a dt of 0.02 and an elasticity of 0.1, this frame takes back 40 * 0.2
            // = 8. Such steps shrink without ever arriving, so the last half unit is taken at
            // once. The min keeps a long frame from swinging past the end.
            const float back =
                std::abs(over) < 0.5f ? over : over * std::min(1.0f, dt / _elasticity);
            moveContent(axis, -back);
            continue;
        }
        if (_velocity[axis] == 0) continue;
        vec2 p = content->anchorOffset();
        p[axis] += _velocity[axis] * dt;
        content->setAnchorOffset(p);
        // _deceleration is the share of speed left after one second, whatever the frame rate: 0.25
        // over half a second leaves half. Below 1 unit per second the glide stops.
        _velocity[axis] *= std::pow(_deceleration, dt);
        if (std::abs(_velocity[axis]) < 1) _velocity[axis] = 0;
        if (_ends == ScrollEnds::Clamped && overshoot(axis) != 0) {
            setPosition(axis, std::clamp(position(axis), 0.0f, 1.0f));
            _velocity[axis] = 0;
        }
    }
}

void ScrollView::syncBars() {
    _syncing = true;
    for (int axis = 0; axis < 2; ++axis) {
        Scrollbar* bar = axis == 0 ? _horizontalScrollbar.get() : _verticalScrollbar.get();
        Extent e;
        if (!bar || !extent(axis, e)) continue;
        // The handle shows the visible share: a view of 100 on a content of 300 gives a third.
        // Empty content gives a full bar.
        bar->setSize(e.contentSize > 0 ? std::clamp(e.viewSize / e.contentSize, 0.0f, 1.0f) : 1);
        bar->setValue(std::clamp(position(axis), 0.0f, 1.0f));
    }
    _syncing = false;
}

// Glides first, so that the bars and listeners get this frame's final position.
void ScrollView::afterFrame() {
    glide(Time::realFrameTime());
    const vec2 now = scrollPosition();
    if (now == _lastPosition) return;
    const bool first = _lastPosition == vec2(-1);
    // Stored before raising, so a listener that scrolls again is reported in the next frame
    // instead of recursing.
    _lastPosition = now;
    syncBars();
    if (!first) onValueChanged.raise(now);
}

} // namespace engine
