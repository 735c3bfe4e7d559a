#pragma once
// Building blocks for UI tests: a canvas at one canvas unit per pixel and elements on it.
#include "engine/core/Runtime.h"
#include "engine/render/Screen.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"

#include <string>

namespace testing_support {

inline engine::Canvas& pixelCanvas(std::string name = "Canvas") {
    auto& o = engine::SceneObject::create(std::move(name));
    o.addComponent<engine::RectTransform>();
    auto& canvas = o.addComponent<engine::Canvas>();
    canvas.setScaleMode(engine::CanvasScaleMode::ConstantPixelSize);
    return canvas;
}

// An element whose lower-left corner is at `at` (pixels from the canvas's lower-left).
inline engine::RectTransform& element(engine::SceneObject& parent, std::string name,
                                      engine::vec2 at, engine::vec2 size) {
    auto& o = engine::SceneObject::create(std::move(name), parent.transform());
    auto& rt = o.addComponent<engine::RectTransform>();
    rt.set({0, 0}, {0, 0}, {0, 0}, at, size);
    return rt;
}

inline engine::Image& image(engine::SceneObject& parent, std::string name, engine::vec2 at,
                            engine::vec2 size, engine::Color color = engine::Color::white()) {
    auto& rt = element(parent, std::move(name), at, size);
    auto& img = rt.sceneObject().addComponent<engine::Image>();
    img.setColor(color);
    return img;
}

} // namespace testing_support
