/*
 * Advances a texture offset by speed times frame time and writes it to the material after each
 * frame, standing still while the mesh view is missing or disabled.
 */
#include "app/ui/TextureScroll.h"

#include "engine/assets/Material.h"
#include "engine/core/Time.h"
#include "engine/render/MeshView.h"

#include <cmath>

namespace varnelar {

void TextureScroll::afterFrame() {
    auto* view = get<engine::MeshView>();
    if (!view || !view->enabled()) return;
    const float dt = engine::Time::frameTime();
    // fmod keeps the sign: negative speeds give offsets in (-1, 0].
    offsetTex.y = std::fmod(offsetTex.y + SpeedTexture.y * dt, 1.0f);
    // Wrapping keeps the offset small, so precision does not fade over a long run: 0.95 + 0.1
    // becomes 0.05.
    offsetTex.x = std::fmod(offsetTex.x + SpeedTexture.x * dt, 1.0f);
    if (auto material = view->material()) {
        material->setTextureOffset(engine::Material::MainTex, offsetTex);
        // The same offset for both maps keeps the bumps aligned with the picture.
        material->setTextureOffset(engine::Material::BumpMap, offsetTex);
    }
}

} // namespace varnelar
