#pragma once
// Building blocks for UI tests: a uiRoot at one uiRoot unit per pixel and elements on it.
#include "engine/core/Runtime.h"
#include "engine/render/Screen.h"
#include "engine/ui/Image.h"
#include "engine/ui/UiRect.h"
#include "engine/ui/UiRoot.h"

#include <string>

namespace testing_support {

inline engine::UiRoot& pixelUiRoot(std::string name = "UiRoot") {
    auto& o = engine::SceneObject::create(std::move(name));
    o.add<engine::UiRect>();
    auto& uiRoot = o.add<engine::UiRoot>();
    uiRoot.setScaleMode(engine::UiScaleMode::ConstantPixelSize);
    return uiRoot;
}

// An element whose lower-left corner is at `at` (pixels from the uiRoot's lower-left).
inline engine::UiRect& element(engine::SceneObject& parent, std::string name, engine::vec2 at,
                               engine::vec2 size) {
    auto& o = engine::SceneObject::create(std::move(name), parent.transform());
    auto& rt = o.add<engine::UiRect>();
    rt.set({0, 0}, {0, 0}, {0, 0}, at, size);
    return rt;
}

inline engine::Image& image(engine::SceneObject& parent, std::string name, engine::vec2 at,
                            engine::vec2 size, engine::Color color = engine::Color::white()) {
    auto& rt = element(parent, std::move(name), at, size);
    auto& img = rt.sceneObject().add<engine::Image>();
    img.setColor(color);
    return img;
}

} // namespace testing_support
