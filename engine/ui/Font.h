#pragma once
// A TrueType font whose glyphs are rasterised on demand, at the pixel size they are drawn at,
// into one atlas texture (white with the glyph as alpha). When the atlas is full it is cleared
// and refilled with what is drawn next.
#include "engine/assets/Rect.h"
#include "engine/assets/Texture.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace engine {

class Font {
public:
    // DejaVu Sans from fonts-dejavu-core.
    static constexpr const char* DefaultPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

    // nullptr (with a warning) when the file is missing or no TrueType font.
    static std::shared_ptr<Font> load(const std::string& path);
    static std::shared_ptr<Font> fromBytes(std::vector<std::uint8_t> bytes);
    // Loaded once and kept; nullptr when the default font is not installed.
    static std::shared_ptr<Font> defaultFont();

    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    struct Glyph {
        Rect uv;        // in the atlas
        vec2 offset{0}; // lower-left of the bitmap from the pen on the baseline, pixels
        vec2 size{0};   // bitmap size, pixels
        float advance = 0;
    };
    struct Metrics {
        float ascent = 0;  // above the baseline, pixels
        float descent = 0; // below the baseline, negative
        float lineGap = 0;
    };

    // The glyph at `pixelSize` (the em height in pixels), rasterised on first use. Glyph
    // references stay valid until atlasGeneration() changes.
    const Glyph& glyph(char32_t codepoint, int pixelSize);
    float kerning(char32_t left, char32_t right, int pixelSize) const;
    Metrics metrics(int pixelSize) const;

    const Texture& atlas() const { return *_atlas; }
    std::uint64_t atlasGeneration() const { return _generation; }

private:
    struct Impl;
    explicit Font(std::unique_ptr<Impl> impl);
    void clearAtlas();

    std::unique_ptr<Impl> _impl;
    std::unique_ptr<Texture> _atlas;
    std::unordered_map<std::uint64_t, Glyph> _glyphs;
    int _penX = 1, _penY = 1, _rowHeight = 0;
    std::uint64_t _generation = 0;
};

} // namespace engine
