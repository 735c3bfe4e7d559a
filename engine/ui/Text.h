#pragma once
// Draws UTF-8 text in its rectangle: font (DejaVu Sans unless set), size in canvas units,
// alignment, colour, line spacing; words wrap at the rectangle's width unless wrapping is off.
// Text is rasterised at the pixel size it is shown at, so it stays sharp at every canvas scale.
// A Text is not a raycast target unless made one.
#include "engine/ui/Font.h"
#include "engine/ui/Graphic.h"

#include <memory>
#include <string>

namespace engine {

enum class TextAnchor {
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

class Text : public Behaviour<Text, Graphic> {
public:
    Text();

    const std::string& text() const { return _text; }
    void setText(std::string text) { _text = std::move(text); }
    const std::shared_ptr<Font>& font() const { return _font; }
    void setFont(std::shared_ptr<Font> font) { _font = std::move(font); }
    int fontSize() const { return _fontSize; }
    void setFontSize(int size) { _fontSize = size > 0 ? size : 1; }
    TextAnchor alignment() const { return _alignment; }
    void setAlignment(TextAnchor a) { _alignment = a; }
    float lineSpacing() const { return _lineSpacing; }
    void setLineSpacing(float s) { _lineSpacing = s; }
    bool wrap() const { return _wrap; }
    void setWrap(bool wrap) { _wrap = wrap; }

    // Width of the longest line without wrapping, in canvas units at scale 1.
    float preferredWidth() const;

    void populate(DrawList& list, const detail::UiNode& node) override;

private:
    std::string _text;
    std::shared_ptr<Font> _font;
    int _fontSize = 14;
    TextAnchor _alignment = TextAnchor::UpperLeft;
    float _lineSpacing = 1;
    bool _wrap = true;
};

} // namespace engine
