#pragma once
// The start screen's "Safety notes": a panel with the maker's safety text, opened by its
// button and closed by the panel's own.
#include "engine/core/Component.h"
#include "engine/core/Fields.h"
#include "engine/core/SceneObject.h"

namespace varnelar {

class SafetyNotes : public engine::BehaviourComponent<SafetyNotes> {
public:
    engine::Ref<engine::SceneObject> Panel;
    ~SafetyNotes() override; // out of line: links this file, whose operations the buttons call

    void Open();
    void Close();

    ENGINE_FIELDS(Panel)
};

} // namespace varnelar
