#pragma once
// A hotspot: tapping its object sends the viewer's camera to a view point.
#include "engine/core/Component.h"
#include "engine/core/Fields.h"

namespace varnelar {

class ClickToMove : public engine::BehaviourComponent<ClickToMove> {
public:
    engine::Ref<engine::SceneObject> MoveTo;

    void onTap() override;

    ENGINE_FIELDS(MoveTo)
};

} // namespace varnelar
