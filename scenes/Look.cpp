#include "scenes/Look.h"

#include "engine/ui/Canvas.h"

namespace varnelar::look {

using engine::vec2;

engine::SceneObject& canvas(engine::SceneObject& object, int sortingOrder) {
    object.addComponent<engine::RectTransform>();
    auto& c = object.addComponent<engine::Canvas>();
    c.setScaleMode(engine::CanvasScaleMode::ScaleWithScreenSize);
    c.setReferenceResolution({1080, 1920});
    c.setMatchWidthOrHeight(0.5f); // legible in portrait and landscape alike
    c.setSortingOrder(sortingOrder);
    return object;
}

engine::RectTransform& place(engine::SceneObject& parent, const std::string& name, vec2 anchor,
                             vec2 offset, vec2 size, bool active) {
    auto& o = engine::SceneObject::create(name, parent.transform());
    o.setActive(active);
    auto& rt = o.addComponent<engine::RectTransform>();
    rt.set(anchor, anchor, {0.5f, 0.5f}, offset, size);
    return rt;
}

engine::RectTransform& fill(engine::SceneObject& parent, const std::string& name,
                            engine::vec4 insets, bool active) {
    auto& o = engine::SceneObject::create(name, parent.transform());
    o.setActive(active);
    auto& rt = o.addComponent<engine::RectTransform>();
    rt.stretch(insets);
    return rt;
}

engine::Image& panel(engine::RectTransform& at, engine::Color color) {
    auto& image = at.sceneObject().addComponent<engine::Image>();
    image.setColor(color);
    return image;
}

engine::Text& label(engine::RectTransform& at, const std::string& text, int size,
                    engine::Color color, engine::TextAnchor alignment) {
    auto& t = at.sceneObject().addComponent<engine::Text>();
    t.setText(text);
    t.setFontSize(size);
    t.setColor(color);
    t.setAlignment(alignment);
    return t;
}

engine::Image& horizontalFill(engine::RectTransform& at, engine::Color color) {
    auto& image = panel(at, color);
    image.setType(engine::ImageType::Filled);
    image.setFillMethod(engine::FillMethod::Horizontal);
    image.setFillAmount(0);
    image.setRaycastTarget(false);
    return image;
}

engine::Button& button(engine::SceneObject& parent, const std::string& name,
                       const std::string& caption, vec2 anchor, vec2 offset, vec2 size,
                       engine::Color color) {
    auto& at = place(parent, name, anchor, offset, size);
    auto& background = panel(at, color);
    auto& b = at.sceneObject().addComponent<engine::Button>();
    b.setTargetGraphic(&background);
    label(fill(at.sceneObject(), "Caption"), caption, 52, palette::foam);
    return b;
}

} // namespace varnelar::look
