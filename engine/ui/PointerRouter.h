#pragma once
// Delivers pointer input to the UI at Stage::Pointer, once per frame, for every finger:
//   press      pointer down to the down handler of the topmost hit target under it
//   release    pointer up to that same handler (wherever the pointer is now), then a click to
//              the click handler when the release lands on the same click handler as the press
//   moving     once it has moved the drag threshold (at once for handlers that want it), begin
//              drag, then drag each frame it moves, and end drag at the release; begin/end go to
//              the first handler found from the drag handler's object upwards. A drag taken by
//              another handler than the press's click handler cancels that click.
//   scene tap  a press that no UI hit target is under goes into the scene: a ray from the main
//              camera (else the first camera drawn) through the press point is handed to the
//              scene ray caster, and every live component of the object it returns gets onTap().
//              Without a ray caster (no colliders) or a camera, nothing happens.
// Handlers are found from the target up through its parents (see PointerEvent.h). The most
// recently enabled PointerRouter is the current one; a scene has one.
#include "engine/core/Component.h"
#include "engine/core/Fields.h"
#include "engine/core/Ref.h"
#include "engine/render/Camera.h"
#include "engine/ui/PointerEvent.h"

#include <functional>
#include <vector>

namespace engine {

class Visual;
class Overlay;

// The object whose collider the ray hits first, or nullptr. Set by whoever provides colliders.
using SceneRayCaster = std::function<SceneObject*(const Ray& ray)>;

struct PointerHit {
    Ref<SceneObject> object;
    Ref<Visual> graphic;
    int drawOrder = 0; // of its uiRoot
};

class PointerRouter : public BehaviourComponent<PointerRouter> {
public:
    PointerRouter() = default;
    PointerRouter(const PointerRouter& other);
    ~PointerRouter() override;

    static PointerRouter* current();

    // One for the process; nullptr removes it. Its owner removes it before it goes.
    static void setSceneRayCaster(SceneRayCaster caster);

    // Every hit target at the screen point (pixels from the lower-left), topmost first.
    // Inactive objects, disabled graphics and graphics that are not hit targets are skipped.
    std::vector<PointerHit> hitTestAll(vec2 screen) const;
    void hitTestAll(vec2 screen, std::vector<PointerHit>& out) const;
    bool pointerOverUi(vec2 screen) const;

    float dragThreshold() const { return _dragThreshold; }
    void setDragThreshold(float pixels) { _dragThreshold = pixels; }

    // One pass over the current touches; runs at Stage::Pointer while enabled.
    void process();

protected:
    void onEnabled() override;
    void onDisabled() override;

private:
    struct Pointer {
        int id = 0;
        vec2 pressPosition{0};
        vec2 lastPosition{0};
        Ref<SceneObject> pressed;
        Ref<Component> down, click, drag;
        bool dragging = false;
        bool clickAllowed = false;
    };
    Pointer* find(int id);
    void press(Pointer& p, vec2 position);
    void move(Pointer& p, vec2 position, vec2 delta);
    void release(Pointer& p, vec2 position, bool canceled);
    void beginDrag(Pointer& p, vec2 position, vec2 delta);
    void tapScene(vec2 position);
    SceneObject* topmost(vec2 screen) const;
    PointerEvent event(const Pointer& p, vec2 position, vec2 delta) const;

    std::vector<Pointer> _pointers;
    mutable std::vector<PointerHit> _hits;   // scratch
    mutable std::vector<Overlay*> _overlays; // scratch
    float _dragThreshold = 10;
    int _hook = 0;

    ENGINE_SETTINGS(_dragThreshold)
};

} // namespace engine
