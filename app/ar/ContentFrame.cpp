#include "app/ar/ContentFrame.h"

#include "engine/core/Math.h"
#include "engine/core/Runtime.h"

namespace varnelar {

engine::quat contentFrameTurn() {
    // The target placement (-90° about X) undone, then half a turn about the page's normal: the
    // engine's +Z (glTF's front) comes to face the page's bottom edge.
    return engine::math::inverse(engine::math::euler(-90, 0, 0)) * engine::math::euler(0, 180, 0);
}

engine::SceneObject& standOnPage(const engine::SceneObject& templ, const std::string& name) {
    auto& content = engine::SceneObject::create(name);
    auto& copy = engine::copyObject(templ, &content.transform(), false);
    const engine::quat turn = contentFrameTurn();
    auto& t = copy.transform();
    t.setLocalPosition(turn * t.localPosition());
    t.setLocalRotation(turn * t.localRotation());
    return content;
}

} // namespace varnelar
