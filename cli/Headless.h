#pragma once
// Finding and pressing the start-up scene's controls when no one is there to click.
#include "app/ui/Widgets.h"
#include "engine/core/Runtime.h"

namespace headless {

inline varnelar::ClickButton* button(const char* name) {
    auto* object = engine::scenes().find(name);
    return object ? object->get<varnelar::ClickButton>() : nullptr;
}

} // namespace headless
