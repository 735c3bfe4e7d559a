#pragma once
// The ocean-zone browser: a vertically scrolled view whose title follows the scroll position.
#include "app/ui/Widgets.h"
#include "engine/assets/Sprite.h"
#include "engine/core/Component.h"
#include "engine/core/Fields.h"
#include "engine/ui/ScrollView.h"

#include <array>
#include <memory>

namespace varnelar {

class ScrollValue_OceanZone : public engine::BehaviourComponent<ScrollValue_OceanZone> {
public:
    engine::Ref<engine::ScrollView> scrollRect;
    engine::Ref<engine::Image> titleZone;
    // Index 0 for scrollbar value 1 down to index 3 for value 0.
    std::array<std::shared_ptr<engine::Sprite>, 4> spriteZone;
    float intelligence = 0; // the scroll position in tenths, a whole number 0..10

    void ValueChangeCheck();

protected:
    void beforeFirstFrame() override;
    void onEnabled() override;
    void onDisabled() override;

private:
    void Greet();

    ENGINE_FIELDS(scrollRect, titleZone, spriteZone, intelligence)
};

} // namespace varnelar
