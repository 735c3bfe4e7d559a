#pragma once
// The widget kinds the app's logic drives: an image with a fill amount and a button.
#include "engine/core/Component.h"
#include "engine/core/Event.h"

namespace varnelar {

class FillImage : public engine::Behaviour<FillImage> {
public:
    float fillAmount() const { return _fillAmount; }
    void setFillAmount(float value) { _fillAmount = value < 0 ? 0 : value > 1 ? 1 : value; }

private:
    float _fillAmount = 0;
};

class ClickButton : public engine::Behaviour<ClickButton> {
public:
    bool interactable() const { return _interactable; }
    void setInteractable(bool value) { _interactable = value; }
    // What a press does; ignored while not interactable or inactive.
    void press() {
        if (_interactable && isActiveAndEnabled()) onClick.raise();
    }
    engine::Event<> onClick;

private:
    bool _interactable = true;
};

} // namespace varnelar
