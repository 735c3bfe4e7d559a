/*
 * Finds the RectTransform through getComponent on every call and caches nothing.
 */
#include "engine/ui/Graphic.h"

#include "engine/core/SceneObject.h"
#include "engine/ui/RectTransform.h"

namespace engine {

RectTransform* Graphic::rectTransform() const {
    return getComponent<RectTransform>();
}

} // namespace engine
