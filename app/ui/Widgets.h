#pragma once
// The widget kinds the app's logic drives: an image with a fill amount and a button.
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"

namespace varnelar {

using FillImage = engine::Image;
using ClickButton = engine::Button;

// What a press of the button does when no pointer is there to make it (headless runs).
inline void press(engine::Button& button) {
    if (button.isInteractable()) button.onClick.raise();
}

} // namespace varnelar
