/*
 * Ties a score source to a text widget through a per-frame update, with a configurable prefix.
 */
#pragma once
// Shows the fish's score in a text widget.
#include "app/game/FoodChecker.h"
#include "engine/core/Component.h"
#include "engine/core/Fields.h"
#include "engine/ui/Text.h"

#include <string>

namespace varnelar {

class ScoreText : public engine::BehaviourComponent<ScoreText> {
public:
    engine::Ref<VarnelStudio::Tools::FoodChecker> checker;
    engine::Ref<engine::Text> text;
    std::string prefix = "Score ";

protected:
    void onFrame() override;

private:
    // Starts at -1 so that it differs from the checker's initial score of 0.
    int _shown = -1;

public:
    ENGINE_FIELDS(checker, text, prefix)
};

} // namespace varnelar
