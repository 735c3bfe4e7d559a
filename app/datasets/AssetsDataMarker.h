#pragma once
// Shows the busy indicator when the AR scene starts; the content loading hides it.
#include "engine/core/Component.h"

namespace varnelar {

class AssetsDataMarker : public engine::BehaviourComponent<AssetsDataMarker> {
public:
    static inline engine::Ref<AssetsDataMarker> instance;

    // The scene loader calls it before every scene change; nothing is left to clean up.
    void OnDestroyVistrel() {}

protected:
    void onCreate() override { instance = this; }
    void beforeFirstFrame() override;
};

} // namespace varnelar
