/*
 * Finds the UiRect anew on each call, so no pointer is kept.
 */
#include "engine/ui/Visual.h"

#include "engine/core/SceneObject.h"
#include "engine/ui/UiRect.h"

namespace engine {

UiRect* Visual::uiRect() const {
    return get<UiRect>();
}

} // namespace engine
