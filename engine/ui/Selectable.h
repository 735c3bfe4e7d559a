#pragma once
// Base of interactive widgets (Button, Scrollbar): the interactable flag and the colour tint of
// the target graphic for the normal, pressed and disabled states. A widget that is not
// interactable (or not active and enabled) ignores the pointer.
#include "engine/assets/Color.h"
#include "engine/core/Component.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/PointerEvent.h"

namespace engine {

struct ColorBlock {
    Color normal = Color::white();
    Color pressed{0.78f, 0.78f, 0.78f, 1};
    Color disabled{0.78f, 0.78f, 0.78f, 0.5f};
};

class Selectable : public Component, public PointerDownHandler, public PointerUpHandler {
public:
    bool interactable() const { return _interactable; }
    void setInteractable(bool interactable);
    // Interactable, active and enabled.
    bool isInteractable() const;
    bool isPressed() const { return _pressed; }

    // The graphic that shows the state; the Graphic on this object unless set.
    Graphic* targetGraphic() const;
    void setTargetGraphic(Graphic* graphic) { _target = graphic; }
    const ColorBlock& colors() const { return _colors; }
    void setColors(const ColorBlock& colors);

    void onPointerDown(const PointerEvent& event) override;
    void onPointerUp(const PointerEvent& event) override;
    void onCloned(const CloneMap& map) override;

protected:
    void onEnable() override;
    void onDisable() override;
    void updateTint();

private:
    bool _interactable = true;
    bool _pressed = false;
    Ref<Graphic> _target;
    ColorBlock _colors;
};

} // namespace engine
