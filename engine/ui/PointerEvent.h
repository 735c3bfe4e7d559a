#pragma once
// Pointer events of the UI and the handler interfaces that components implement to receive them.
// The EventSystem finds a handler by starting at the topmost raycast target under the pointer
// and walking up its parents to the first active, enabled component that implements the
// interface (see EventSystem.h for which events go where).
#include "engine/core/Math.h"
#include "engine/core/Ref.h"

namespace engine {

class SceneObject;

struct PointerEvent {
    int pointerId = 0;        // the finger; 0 is the primary pointer (the mouse)
    vec2 position{0};         // pixels from the lower-left corner
    vec2 delta{0};            // since the previous frame
    vec2 pressPosition{0};    // where the press began
    Ref<SceneObject> pressed; // the topmost raycast target hit at the press (may be none)
    Ref<SceneObject> current; // the topmost raycast target under the pointer now
    bool dragging = false;
};

class PointerDownHandler {
public:
    virtual ~PointerDownHandler() = default;
    virtual void onPointerDown(const PointerEvent& event) = 0;
};

class PointerUpHandler {
public:
    virtual ~PointerUpHandler() = default;
    virtual void onPointerUp(const PointerEvent& event) = 0;
};

class PointerClickHandler {
public:
    virtual ~PointerClickHandler() = default;
    virtual void onPointerClick(const PointerEvent& event) = 0;
};

class BeginDragHandler {
public:
    virtual ~BeginDragHandler() = default;
    virtual void onBeginDrag(const PointerEvent& event) = 0;
};

class DragHandler {
public:
    virtual ~DragHandler() = default;
    virtual void onDrag(const PointerEvent& event) = 0;
    // False: the drag starts with the press instead of after the drag threshold.
    virtual bool usesDragThreshold() const { return true; }
};

class EndDragHandler {
public:
    virtual ~EndDragHandler() = default;
    virtual void onEndDrag(const PointerEvent& event) = 0;
};

} // namespace engine
