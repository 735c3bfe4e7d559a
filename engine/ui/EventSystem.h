#pragma once
// Delivers pointer input to the UI at Stage::Pointer, once per frame, for every finger:
//   press      pointer down to the down handler of the topmost raycast target under it
//   release    pointer up to that same handler (wherever the pointer is now), then a click to
//              the click handler when the release lands on the same click handler as the press
//   moving     once it has moved the drag threshold (at once for handlers that want it), begin
//              drag, then drag each frame it moves, and end drag at the release; begin/end go to
//              the first handler found from the drag handler's object upwards. A drag taken by
//              another handler than the press's click handler cancels that click.
// Handlers are found from the target up through its parents (see PointerEvent.h). The most
// recently enabled EventSystem is the current one; a scene has one.
#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/ui/PointerEvent.h"

#include <vector>

namespace engine {

class Graphic;
class Overlay;

struct RaycastResult {
    Ref<SceneObject> object;
    Ref<Graphic> graphic;
    int sortingOrder = 0; // of its canvas
};

class EventSystem : public Behaviour<EventSystem> {
public:
    EventSystem() = default;
    EventSystem(const EventSystem& other);
    ~EventSystem() override;

    static EventSystem* current();

    // Every raycast target at the screen point (pixels from the lower-left), topmost first.
    // Inactive objects, disabled graphics and graphics that are not raycast targets are skipped.
    std::vector<RaycastResult> raycastAll(vec2 screen) const;
    void raycastAll(vec2 screen, std::vector<RaycastResult>& out) const;
    bool isPointerOverUI(vec2 screen) const;

    float pixelDragThreshold() const { return _dragThreshold; }
    void setPixelDragThreshold(float pixels) { _dragThreshold = pixels; }

    // One pass over the current touches; runs at Stage::Pointer while enabled.
    void process();

protected:
    void onEnable() override;
    void onDisable() override;

private:
    struct Pointer {
        int id = 0;
        vec2 pressPosition{0};
        vec2 lastPosition{0};
        Ref<SceneObject> pressed;
        Ref<Component> down, click, drag, endDrag;
        bool dragging = false;
        bool clickAllowed = false;
    };
    Pointer* find(int id);
    void press(Pointer& p, vec2 position);
    void move(Pointer& p, vec2 position, vec2 delta);
    void release(Pointer& p, vec2 position, bool canceled);
    void beginDrag(Pointer& p, vec2 position, vec2 delta);
    SceneObject* topmost(vec2 screen) const;
    PointerEvent event(const Pointer& p, vec2 position, vec2 delta) const;

    std::vector<Pointer> _pointers;
    mutable std::vector<RaycastResult> _hits; // scratch
    mutable std::vector<Overlay*> _overlays;  // scratch
    float _dragThreshold = 10;
    int _hook = 0;
};

} // namespace engine
