#pragma once
// A clickable widget: onClick is raised when a press and its release both land on the button
// (the topmost target under the pointer), while it is interactable.
#include "engine/core/Event.h"
#include "engine/ui/Selectable.h"

namespace engine {

class Button : public Behaviour<Button, Selectable>, public PointerClickHandler {
public:
    Event<> onClick;

    void onPointerClick(const PointerEvent& event) override;
};

} // namespace engine
