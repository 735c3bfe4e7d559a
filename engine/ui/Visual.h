#pragma once
// Base of UI elements that draw (Image, Text): a colour and whether the element is a hit test
// target, i.e. can be hit by the pointer and by PointerRouter::hitTestAll. A disabled graphic is
// neither drawn nor hit; its children still are.
#include "engine/assets/Color.h"
#include "engine/core/Component.h"
#include "engine/core/Fields.h"

namespace engine {

class DrawList;
class UiRect;
namespace detail {
struct UiNode;
}

class Visual : public Component {
public:
    Color color() const { return _color; }
    void setColor(Color c) { _color = c; }
    bool hitTarget() const { return _hitTarget; }
    void setHitTarget(bool target) { _hitTarget = target; }

    // nullptr when the object has none (the graphic then fills its parent).
    UiRect* uiRect() const;

    // Multiplies the colour; set by a Control to show its state.
    Color tint() const { return _tint; }
    void setTint(Color tint) { _tint = tint; }
    Color drawColor() const { return _color * _tint; }

    // Adds this graphic's triangles for its place on the screen.
    virtual void populate(DrawList& list, const detail::UiNode& node) = 0;

private:
    Color _color = Color::white();
    Color _tint = Color::white();
    bool _hitTarget = true;

    ENGINE_SETTINGS(_color, _tint, _hitTarget)
};

} // namespace engine
