#pragma once
// Slides the texture of its object's first material continuously.
#include "engine/core/Component.h"
#include "engine/core/Fields.h"
#include "engine/core/Math.h"

namespace varnelar {

class TextureScroll : public engine::BehaviourComponent<TextureScroll> {
public:
    engine::vec2 SpeedTexture{0}; // offset change per second
    engine::vec2 offsetTex{0};

protected:
    void afterFrame() override;

    ENGINE_FIELDS(SpeedTexture, offsetTex)
};

} // namespace varnelar
