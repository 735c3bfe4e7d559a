#pragma once
// While the marine library is open, the AR screen's overlays and its camera are off.
#include "engine/core/Component.h"
#include "engine/core/Fields.h"
#include "engine/core/SceneObject.h"

namespace varnelar {

class marineLibrary : public engine::BehaviourComponent<marineLibrary> {
public:
    engine::Ref<engine::SceneObject> libObject;

protected:
    void onEnabled() override;
    void onDisabled() override;

private:
    void isRunAction();
    void UIOnOrOff(bool myBool);

    ENGINE_FIELDS(libObject)
};

} // namespace varnelar
