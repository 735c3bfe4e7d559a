#pragma once
// A scroll view: the content rectangle moves inside the viewport when dragged (horizontally
// and/or vertically); the scrollbars follow it and move it. The normalised position is 0..1 per
// axis: x 0 shows the left edge, y 0 the bottom edge. onValueChanged is raised (after the frame
// hooks, once per frame at most) when the position changed. Give the viewport a RectMask to clip
// the content to it.
//
// Ends: Clamped never leaves a gap; Elastic lets a drag pull past an end against a growing
// resistance and springs back once released. Inertia (off unless set): a released drag glides
// on, slowing by `deceleration` (the share of speed kept after one second), and stops at a
// clamped end.
#include "engine/core/Event.h"
#include "engine/core/Fields.h"
#include "engine/ui/PointerEvent.h"
#include "engine/ui/Scrollbar.h"
#include "engine/ui/UiRect.h"

namespace engine {

enum class ScrollEnds { Clamped, Elastic };

class ScrollView : public BehaviourComponent<ScrollView>, public DragListener {
public:
    ScrollView() = default;
    ScrollView(const ScrollView& other);
    ~ScrollView() override;

    Event<vec2> onValueChanged;

    UiRect* content() const { return _content.get(); }
    void setContent(UiRect* content) { _content = content; }
    // This object's own rectangle unless set.
    UiRect* viewport() const;
    void setViewport(UiRect* viewport) { _viewport = viewport; }
    bool horizontal() const { return _horizontal; }
    void setHorizontal(bool h) { _horizontal = h; }
    bool vertical() const { return _vertical; }
    void setVertical(bool v) { _vertical = v; }
    Scrollbar* horizontalScrollbar() const { return _horizontalScrollbar.get(); }
    void setHorizontalScrollbar(Scrollbar* bar);
    Scrollbar* verticalScrollbar() const { return _verticalScrollbar.get(); }
    void setVerticalScrollbar(Scrollbar* bar);

    ScrollEnds ends() const { return _ends; }
    void setEnds(ScrollEnds ends) { _ends = ends; }
    bool inertia() const { return _inertia; }
    void setInertia(bool on) { _inertia = on; }
    float deceleration() const { return _deceleration; }
    void setDeceleration(float keptPerSecond) { _deceleration = keptPerSecond; }
    // Seconds an elastic end takes to spring back.
    float elasticity() const { return _elasticity; }
    void setElasticity(float seconds) { _elasticity = seconds; }
    // Content units per second of the glide in progress.
    vec2 velocity() const { return _velocity; }

    vec2 scrollPosition() const;
    void setScrollPosition(vec2 position);
    float scrollX() const { return scrollPosition().x; }
    void setScrollX(float x);
    float scrollY() const { return scrollPosition().y; }
    void setScrollY(float y);

    void onDragBegin(const PointerEvent& event) override;
    void onDragMove(const PointerEvent& event) override;
    void onDragEnd(const PointerEvent& event) override;

protected:
    void onEnabled() override;
    void onDisabled() override;
    void afterFrame() override;

private:
    struct Extent {
        float contentMin, contentSize, viewMin, viewSize;
    };
    bool extent(int axis, Extent& out) const;
    float position(int axis) const;
    void setPosition(int axis, float value);
    void listen(Scrollbar* bar, bool on);
    void onHorizontalBar(float value);
    void onVerticalBar(float value);
    void syncBars();
    // Past-the-end distance on an axis, in viewport units: < 0 before the start, > 0 after the
    // end, 0 inside.
    float overshoot(int axis) const;
    void moveContent(int axis, float viewUnits);
    void glide(float dt);

    Ref<UiRect> _content;
    Ref<UiRect> _viewport;
    Ref<Scrollbar> _horizontalScrollbar, _verticalScrollbar;
    bool _horizontal = true;
    bool _vertical = true;
    bool _listening = false;
    bool _syncing = false;
    vec2 _dragStartContent{0};
    vec2 _dragStartPointer{0};
    bool _dragging = false;
    vec2 _lastPosition{-1};
    ScrollEnds _ends = ScrollEnds::Clamped;
    bool _inertia = false;
    float _deceleration = 0.135f;
    float _elasticity = 0.1f;
    vec2 _velocity{0};
    vec2 _lastDragOffset{0};
    float _lastDragTime = 0;

    ENGINE_SETTINGS(onValueChanged, _content, _viewport, _horizontalScrollbar, _verticalScrollbar,
                    _horizontal, _vertical, _inertia, _deceleration, _elasticity)
};

} // namespace engine
