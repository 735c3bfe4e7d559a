/*
 * Polls the animator each frame and swaps the material for as long as the action number matches.
 */
#include "app/game/ChangeMaterial.h"

#include "engine/core/Log.h"

namespace varnelar {

void ChangeMaterial::onFrame() {
    if (!animator || !render || animator->getInteger("action") != SwapAction) return;
    // Copies the whole list, so the other slots go back unchanged.
    mats = render->materials();
    if (mats.size() < 2) {
        if (!_warned) engine::Log::warning("ChangeMaterial: the renderer has no second material");
        _warned = true;
        return;
    }
    mats[1] = material2;
    render->setMaterials(mats);
}

} // namespace varnelar
