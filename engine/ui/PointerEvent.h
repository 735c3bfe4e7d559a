#pragma once
// Pointer events of the UI and the handler interfaces that components implement to receive them.
// The PointerRouter finds a handler by starting at the topmost hit target under the pointer
// and walking up its parents to the first active, enabled component that implements the
// interface (see PointerRouter.h for which events go where).
#include "engine/core/Math.h"
#include "engine/core/Ref.h"

namespace engine {

class SceneObject;

struct PointerEvent {
    int pointerId = 0;        // the finger; 0 is the primary pointer (the mouse)
    vec2 position{0};         // pixels from the lower-left corner
    vec2 delta{0};            // since the previous frame
    vec2 pressPosition{0};    // where the press began
    Ref<SceneObject> pressed; // the topmost hit target hit at the press (may be none)
    Ref<SceneObject> current; // the topmost hit target under the pointer now
    bool dragging = false;
};

class PressListener {
public:
    virtual ~PressListener() = default;
    virtual void onPressed(const PointerEvent& event) = 0;
};

class ReleaseListener {
public:
    virtual ~ReleaseListener() = default;
    virtual void onReleased(const PointerEvent& event) = 0;
};

class TapListener {
public:
    virtual ~TapListener() = default;
    virtual void onTapped(const PointerEvent& event) = 0;
};

// One drag: begin once the pointer moved past the drag threshold (or at the press), then a move
// per frame the pointer moved, then end at the release. All three go to the same component.
class DragListener {
public:
    virtual ~DragListener() = default;
    virtual void onDragBegin(const PointerEvent&) {}
    virtual void onDragMove(const PointerEvent&) {}
    virtual void onDragEnd(const PointerEvent&) {}
    // False: the drag starts with the press instead of after the drag threshold.
    virtual bool usesDragThreshold() const { return true; }
};

} // namespace engine
