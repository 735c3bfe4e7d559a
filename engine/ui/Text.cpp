/*
 * Lays out a UTF-8 string and emits one textured quad per visible glyph. The string is decoded to
 * code points, broken into lines measured in pixels, and then drawn line by line from a pen and a
 * baseline. Glyphs are rasterised at their on-screen size, so layout runs in screen pixels and is
 * converted back to the rectangle's own units for placement. preferredWidth() shares the decoding
 * and line breaking but measures at the unscaled font size without wrapping.
 */
#include "engine/ui/Text.h"

#include "engine/render/DrawList.h"
#include "engine/ui/detail/UiTree.h"
#include "engine/ui/detail/Utf8.h"

#include <cmath>

namespace engine {
namespace {

struct Line {
    std::size_t begin, end; // code point range
    float width;            // pixels
};

struct Layout {
    std::vector<char32_t> codepoints;
    std::vector<Line> lines;
};

// One buffer shared by all texts, which saves allocations. Its contents last only until the next
// decode() or breakLines(), so do not keep references across another text's layout, or use it from
// several threads.
Layout& scratch() {
    static Layout layout;
    return layout;
}

float advanceOf(Font& font, char32_t cp, int px) {
    if (cp == U'\t') return 4 * font.glyph(U' ', px).advance;
    return font.glyph(cp, px).advance;
}

// Kerning is counted only between neighbours inside the range, so a pair split by a line break
// adds nothing.
float widthOf(Font& font, const std::vector<char32_t>& cps, std::size_t b, std::size_t e, int px) {
    float w = 0;
    for (std::size_t i = b; i < e; ++i) {
        w += advanceOf(font, cps[i], px);
        if (i + 1 < e) w += font.kerning(cps[i], cps[i + 1], px);
    }
    return w;
}

// Splits into lines at newlines and, when maxWidth > 0, at spaces (or anywhere in a word too
// long for a line). Spaces at a wrap point are dropped.
void breakLines(Font& font, Layout& layout, int px, float maxWidth) {
    auto& cps = layout.codepoints;
    layout.lines.clear();
    std::size_t begin = 0, lastSpace = std::string::npos;
    float width = 0;
    for (std::size_t i = 0; i < cps.size(); ++i) {
        const char32_t cp = cps[i];
        if (cp == U'\n') {
            layout.lines.push_back({begin, i, widthOf(font, cps, begin, i, px)});
            begin = i + 1, width = 0, lastSpace = std::string::npos;
            continue;
        }
        const float add =
            advanceOf(font, cp, px) + (i > begin ? font.kerning(cps[i - 1], cp, px) : 0);
        // The test i > begin guarantees each line at least one character, even when that alone is
        // too wide. A space never triggers a wrap; it may hang over the edge and become the break
        // point for the next word.
        if (maxWidth > 0 && width + add > maxWidth && i > begin && cp != U' ') {
            std::size_t end = lastSpace != std::string::npos ? lastSpace : i;
            layout.lines.push_back({begin, end, widthOf(font, cps, begin, end, px)});
            begin = lastSpace != std::string::npos ? lastSpace + 1 : i;
            lastSpace = std::string::npos;
            // The characters already read after the break belong to the new line, so they are
            // measured again. For "aa bb" with 10 pixel glyphs, no kerning and a limit of 45, the
            // second b overflows; the first line is "aa" and the new width is 20.
            width = widthOf(font, cps, begin, i + 1, px);
            continue;
        }
        if (cp == U' ') lastSpace = i;
        width += add;
    }
    // Runs even when nothing is left, so a trailing newline yields an empty last line that counts
    // towards the block height.
    layout.lines.push_back({begin, cps.size(), widthOf(font, cps, begin, cps.size(), px)});
}

void decode(const std::string& text, std::vector<char32_t>& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = detail::nextCodepoint(text, i);
        // Dropping carriage returns makes CRLF text break once per line.
        if (cp != U'\r') out.push_back(cp);
    }
}

} // namespace

Text::Text() {
    setHitTarget(false);
    _font = Font::defaultFont();
}

float Text::preferredWidth() const {
    if (!_font || _text.empty()) return 0;
    Layout& layout = scratch();
    decode(_text, layout.codepoints);
    breakLines(*_font, layout, _fontSize, 0);
    float w = 0;
    for (auto& line : layout.lines)
        w = std::max(w, line.width);
    return w;
}

void Text::populate(DrawList& list, const detail::UiNode& node) {
    if (!_font || _text.empty()) return;
    const Rgba8 color = toColor32(drawColor());
    if (color.a == 0) return;
    const glm::mat3& m = node.toScreen;
    // The square root of the determinant is the average scale of the transform. A font size of 16
    // at scale 1.5 is rasterised at 24 pixels.
    const float s = std::sqrt(std::abs(m[0][0] * m[1][1] - m[0][1] * m[1][0]));
    if (s <= 1e-6f) return;
    const int px = std::max(1, static_cast<int>(std::lround(_fontSize * s)));
    const float unit = 1.0f / s; // own-space units per pixel
    const Rect& r = node.rect;
    const float boxW = r.width * s, boxH = r.height * s;

    Layout& layout = scratch();
    // All glyphs are requested before any quad is built, because a refill halfway through would
    // invalidate the texture coordinates already emitted.
    decode(_text, layout.codepoints);
    // Rasterising may refill a full atlas; lay out again so every glyph is from the new one.
    std::uint64_t generation = _font->atlasGeneration();
    breakLines(*_font, layout, px, _wrap ? boxW : 0);
    for (auto& cp : layout.codepoints)
        _font->glyph(cp, px);
    if (_font->atlasGeneration() != generation) {
        breakLines(*_font, layout, px, _wrap ? boxW : 0);
        for (auto& cp : layout.codepoints)
            _font->glyph(cp, px);
    }

    const Font::Metrics fm = _font->metrics(px);
    const float lineHeight = (fm.ascent - fm.descent + fm.lineGap) * _lineSpacing;
    const auto n = static_cast<float>(layout.lines.size());
    // The first line takes its bare height and each further line adds lineHeight. With ascent 12,
    // descent -4, gap 2 and spacing 1, three lines take 16 + 2 * 18 = 52.
    const float blockH = fm.ascent - fm.descent + (n - 1) * lineHeight;
    // The alignment value encodes row * 3 + column, so 5 is row 1, column 2: middle right.
    const int row = static_cast<int>(_alignment) / 3, column = static_cast<int>(_alignment) % 3;
    float baseline = fm.ascent; // from the top of the box, pixels
    if (row == 1) baseline += (boxH - blockH) * 0.5f;
    if (row == 2) baseline += boxH - blockH;

    // Requires no rotation or skew and equal scale on both axes; other transforms take the path
    // that maps each corner separately.
    const bool axisAligned = m[0][1] == 0 && m[1][0] == 0 && std::abs(m[0][0] - m[1][1]) < 1e-4f;
    const Texture* atlas = &_font->atlas();
    for (const Line& line : layout.lines) {
        float pen = column == 0 ? 0 : column == 1 ? (boxW - line.width) * 0.5f : boxW - line.width;
        if (axisAligned) pen = std::round(pen);
        for (std::size_t i = line.begin; i < line.end; ++i) {
            const char32_t cp = layout.codepoints[i];
            const Font::Glyph g = _font->glyph(cp, px); // a copy: the map may rehash
            // Glyphs without width, such as spaces, emit no quad but still advance the pen.
            if (g.size.x > 0) {
                // The baseline is measured down from the top while the rectangle's y grows
                // upwards, hence boxH - baseline. A 40 pixel box with baseline 12 puts it 28
                // pixels above the bottom.
                vec2 lowLeft =
                    r.min() + vec2(pen + g.offset.x, boxH - baseline + g.offset.y) * unit;
                vec2 corners[4];
                if (axisAligned) {
                    // Whole pixels keep the glyph as sharp as it was rasterised.
                    vec2 p = glm::round(detail::apply(m, lowLeft));
                    corners[0] = p;
                    corners[1] = p + vec2(g.size.x, 0);
                    corners[2] = p + vec2(0, g.size.y);
                    corners[3] = p + g.size;
                } else {
                    vec2 size = g.size * unit;
                    corners[0] = detail::apply(m, lowLeft);
                    corners[1] = detail::apply(m, lowLeft + vec2(size.x, 0));
                    corners[2] = detail::apply(m, lowLeft + vec2(0, size.y));
                    corners[3] = detail::apply(m, lowLeft + size);
                }
                const vec2 uvs[4] = {
                    g.uv.min(), {g.uv.xMax(), g.uv.y}, {g.uv.x, g.uv.yMax()}, g.uv.max()};
                list.addQuad(atlas, corners, uvs, color);
            }
            // Must add up the same advances and kerning as widthOf(), or centred and right-aligned
            // lines would drift from their computed width.
            pen += cp == U'\t' ? 4 * _font->glyph(U' ', px).advance : g.advance;
            if (i + 1 < line.end) pen += _font->kerning(cp, layout.codepoints[i + 1], px);
        }
        baseline += lineHeight;
    }
}

} // namespace engine
