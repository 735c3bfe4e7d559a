#pragma once
// A clickable widget: onClick is raised when a press and its release both land on the button
// (the topmost target under the pointer), while it is interactable.
#include "engine/core/Event.h"
#include "engine/core/Fields.h"
#include "engine/ui/Control.h"

namespace engine {

class Button : public BehaviourComponent<Button, Control>, public TapListener {
public:
    Event<> onClick;

    void onTapped(const PointerEvent& event) override;

    ENGINE_FIELDS(onClick)
};

} // namespace engine
