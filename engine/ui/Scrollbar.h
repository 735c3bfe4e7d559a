#pragma once
// A bar with a handle that slides along its parent (the sliding area): value 0..1 is where the
// handle sits, size 0..1 how much of the area it takes. Dragging the handle (or pressing beside
// it) moves the value; onValueChanged is raised whenever the value changes, also when set from
// code (setValueQuietly does not raise it).
#include "engine/core/Event.h"
#include "engine/core/Fields.h"
#include "engine/ui/Control.h"
#include "engine/ui/UiRect.h"

namespace engine {

enum class ScrollbarDirection { LeftToRight, RightToLeft, BottomToTop, TopToBottom };

class Scrollbar : public BehaviourComponent<Scrollbar, Control>, public DragListener {
public:
    Event<float> onValueChanged;

    float value() const { return _value; }
    void setValue(float value);
    void setValueQuietly(float value);
    float size() const { return _size; }
    void setSize(float size);
    ScrollbarDirection direction() const { return _direction; }
    void setDirection(ScrollbarDirection d);
    // The handle; its parent's rectangle is the sliding area.
    UiRect* handleRect() const { return _handleRect.get(); }
    void setHandleRect(UiRect* handle);

    void onPressed(const PointerEvent& event) override;
    void onDragMove(const PointerEvent& event) override;
    bool usesDragThreshold() const override { return false; }

private:
    int axis() const;
    bool reversed() const;
    void updateHandle();
    void moveTo(vec2 screen);

    float _value = 0;
    float _size = 0.2f;
    ScrollbarDirection _direction = ScrollbarDirection::LeftToRight;
    Ref<UiRect> _handleRect;
    float _grabOffset = 0; // pointer to handle centre along the axis, at the press

    ENGINE_SETTINGS(onValueChanged, _value, _size, _direction, _handleRect)
};

} // namespace engine
