#pragma once
// Base of interactive widgets (Button, Scrollbar): the interactable flag and the colour tint of
// the target graphic for the normal, pressed and disabled states. A widget that is not
// interactable (or not active and enabled) ignores the pointer.
#include "engine/assets/Color.h"
#include "engine/core/Component.h"
#include "engine/core/Fields.h"
#include "engine/ui/PointerEvent.h"
#include "engine/ui/Visual.h"

namespace engine {

struct StateColors {
    Color normal = Color::white();
    Color pressed{0.78f, 0.78f, 0.78f, 1};
    Color disabled{0.78f, 0.78f, 0.78f, 0.5f};
};
ENGINE_FIELD_RECORD(StateColors, normal, pressed, disabled)

class Control : public Component, public PressListener, public ReleaseListener {
public:
    bool interactable() const { return _interactable; }
    void setInteractable(bool interactable);
    // Interactable, active and enabled.
    bool isInteractable() const;
    bool isPressed() const { return _pressed; }

    // The graphic that shows the state; the Visual on this object unless set.
    Visual* targetVisual() const;
    void setTargetVisual(Visual* graphic) { _targetVisual = graphic; }
    const StateColors& colors() const { return _colors; }
    void setColors(const StateColors& colors);

    void onPressed(const PointerEvent& event) override;
    void onReleased(const PointerEvent& event) override;

protected:
    void onEnabled() override;
    void onDisabled() override;
    void updateTint();

private:
    bool _interactable = true;
    bool _pressed = false;
    Ref<Visual> _targetVisual;
    StateColors _colors;

    ENGINE_SETTINGS(_interactable, _pressed, _targetVisual, _colors)
};

} // namespace engine
