#pragma once
// Draws UTF-8 text in its rectangle: font (DejaVu Sans unless set), size in uiRoot units,
// alignment, colour, line spacing; words wrap at the rectangle's width unless wrapping is off.
// Text is rasterised at the pixel size it is shown at, so it stays sharp at every uiRoot scale.
// A Text is not a hit target unless made one.
#include "engine/core/Fields.h"
#include "engine/ui/Font.h"
#include "engine/ui/Visual.h"

#include <memory>
#include <string>

namespace engine {

enum class TextAlign {
    UpperLeft,
    UpperCenter,
    UpperRight,
    MiddleLeft,
    MiddleCenter,
    MiddleRight,
    LowerLeft,
    LowerCenter,
    LowerRight
};

class Text : public BehaviourComponent<Text, Visual> {
public:
    Text();

    const std::string& text() const { return _text; }
    void setText(std::string text) { _text = std::move(text); }
    const std::shared_ptr<Font>& font() const { return _font; }
    void setFont(std::shared_ptr<Font> font) { _font = std::move(font); }
    int fontSize() const { return _fontSize; }
    void setFontSize(int size) { _fontSize = size > 0 ? size : 1; }
    TextAlign alignment() const { return _alignment; }
    void setAlignment(TextAlign a) { _alignment = a; }
    float lineSpacing() const { return _lineSpacing; }
    void setLineSpacing(float s) { _lineSpacing = s; }
    bool wrap() const { return _wrap; }
    void setWrap(bool wrap) { _wrap = wrap; }

    // Width of the longest line without wrapping, in uiRoot units at scale 1.
    float preferredWidth() const;

    void populate(DrawList& list, const detail::UiNode& node) override;

private:
    std::string _text;
    std::shared_ptr<Font> _font;
    int _fontSize = 14;
    TextAlign _alignment = TextAlign::UpperLeft;
    float _lineSpacing = 1;
    bool _wrap = true;

    ENGINE_SETTINGS(_text, _font, _fontSize, _alignment, _lineSpacing, _wrap)
};

} // namespace engine
