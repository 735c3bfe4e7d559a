#pragma once
// Shows the loading picture that matches the last found marker.
#include "engine/core/Component.h"
#include "engine/core/Fields.h"
#include "engine/core/SceneObject.h"

#include <string>
#include <vector>

namespace varnelar {

struct loadTheme {
    std::string nameTheme; // a marker name
    engine::Ref<engine::SceneObject> isThemeObject;
};
ENGINE_FIELD_RECORD(loadTheme, nameTheme, isThemeObject)

class LoaderTheme : public engine::BehaviourComponent<LoaderTheme> {
public:
    // Entry 2 is the default picture, shown while no marker has been found.
    static constexpr std::size_t DefaultEntry = 2;

    std::vector<loadTheme> MythemeLoader;

protected:
    void onEnabled() override;

    ENGINE_FIELDS(MythemeLoader)
};

} // namespace varnelar
