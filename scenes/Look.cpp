/*
 * Creates UI elements in layers: place and fill make a named child with its UiRect, and panel,
 * label and horizontalFill add a visual to the object behind such a rect. button joins those
 * layers into one tappable element. The returned references let callers finish the setup or nest
 * further children through sceneObject().
 */
#include "scenes/Look.h"

#include "engine/ui/UiRoot.h"

namespace varnelar::look {

using engine::vec2;

engine::SceneObject& uiRoot(engine::SceneObject& object, int drawOrder) {
    object.add<engine::UiRect>();
    auto& c = object.add<engine::UiRoot>();
    c.setScaleMode(engine::UiScaleMode::ScaleWithScreenSize);
    c.setDesignSize({1080, 1920});
    c.setWidthHeightBalance(0.5f); // legible in portrait and landscape alike
    c.setDrawOrder(drawOrder);
    return object;
}

engine::UiRect& place(engine::SceneObject& parent, const std::string& name, vec2 anchor,
                      vec2 offset, vec2 size, bool active) {
    auto& o = engine::SceneObject::create(name, parent.transform());
    o.setActive(active);
    auto& rt = o.add<engine::UiRect>();
    // Both anchors are the same point, so the size stays fixed whatever the parent's. The pivot is
    // the middle: offset {0, -120} from a centre anchor puts this element's centre 120 units below
    // the parent's.
    rt.set(anchor, anchor, {0.5f, 0.5f}, offset, size);
    return rt;
}

engine::UiRect& fill(engine::SceneObject& parent, const std::string& name, engine::vec4 insets,
                     bool active) {
    auto& o = engine::SceneObject::create(name, parent.transform());
    o.setActive(active);
    auto& rt = o.add<engine::UiRect>();
    rt.stretch(insets);
    return rt;
}

engine::Image& panel(engine::UiRect& at, engine::Color color) {
    auto& image = at.sceneObject().add<engine::Image>();
    image.setColor(color);
    return image;
}

engine::Text& label(engine::UiRect& at, const std::string& text, int size, engine::Color color,
                    engine::TextAlign alignment) {
    auto& t = at.sceneObject().add<engine::Text>();
    t.setText(text);
    t.setFontSize(size);
    t.setColor(color);
    t.setAlignment(alignment);
    return t;
}

engine::Image& horizontalFill(engine::UiRect& at, engine::Color color) {
    auto& image = panel(at, color);
    image.setType(engine::ImageMode::Filled);
    image.setFillStyle(engine::FillStyle::Horizontal);
    // An empty bar until code outside raises the amount; as it is no hit target, it takes no
    // touches.
    image.setFillAmount(0);
    image.setHitTarget(false);
    return image;
}

engine::Button& button(engine::SceneObject& parent, const std::string& name,
                       const std::string& caption, vec2 anchor, vec2 offset, vec2 size,
                       engine::Color color) {
    auto& at = place(parent, name, anchor, offset, size);
    auto& background = panel(at, color);
    auto& b = at.sceneObject().add<engine::Button>();
    // The button needs the background as its visual, so panel runs first. The caption gets a child
    // object of its own, stretched over the whole button.
    b.setTargetVisual(&background);
    label(fill(at.sceneObject(), "Caption"), caption, 52, palette::foam);
    return b;
}

} // namespace varnelar::look
