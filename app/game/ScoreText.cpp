/*
 * Polls the score each frame and rewrites the text only when its whole-number value has changed.
 */
#include "app/game/ScoreText.h"

namespace varnelar {

void ScoreText::onFrame() {
    if (!checker || !text) return;
    const int score = static_cast<int>(checker->_score);
    if (score == _shown) return;
    _shown = score;
    text->setText(prefix + std::to_string(score));
}

} // namespace varnelar
