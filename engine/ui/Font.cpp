/*
 * Rasterizes TrueType glyphs on demand with stb_truetype and packs them into one square alpha
 * texture. load() reads a file and hands its bytes to fromBytes(), which yields a font only if stb
 * accepts them. glyph() then serves cached entries or draws new ones at the pen position, filling
 * shelves from left to right. When no shelf fits, the whole atlas is emptied and the generation
 * number goes up, so texture coordinates taken under an earlier generation no longer hold.
 */
#include "engine/ui/Font.h"

#include "engine/core/Log.h"

#include <stb/stb_truetype.h>

#include <cmath>
#include <fstream>

namespace engine {
namespace {
constexpr int AtlasSize = 1024;
constexpr int Padding = 1;

// The low 16 bits hold the size and the bits above them the code point: 'A' (65) at 32 pixels
// gives 65 * 65536 + 32 = 4259872. Sizes must stay below 65536 or they share keys.
std::uint64_t key(char32_t cp, int pixelSize) {
    return (static_cast<std::uint64_t>(cp) << 16) | static_cast<std::uint16_t>(pixelSize);
}
} // namespace

struct Font::Impl {
    // stb keeps a pointer into these bytes instead of a copy, so they must stay unchanged for as
    // long as info is used.
    std::vector<std::uint8_t> bytes;
    stbtt_fontinfo info{};
    std::vector<unsigned char> bitmap; // scratch for one glyph
};

Font::Font(std::unique_ptr<Impl> impl) : _impl(std::move(impl)) {
    _atlas = std::make_unique<Texture>(AtlasSize, AtlasSize, PixelFormat::Alpha8, false);
    _atlas->setWrapMode(Wrap::Clamp);
    _atlas->setName("FontAtlas");
}

Font::~Font() = default;

std::shared_ptr<Font> Font::fromBytes(std::vector<std::uint8_t> bytes) {
    auto impl = std::make_unique<Impl>();
    impl->bytes = std::move(bytes);
    const int offset =
        impl->bytes.empty() ? -1 : stbtt_GetFontOffsetForIndex(impl->bytes.data(), 0);
    if (offset < 0 || !stbtt_InitFont(&impl->info, impl->bytes.data(), offset)) return nullptr;
    return std::shared_ptr<Font>(new Font(std::move(impl)));
}

std::shared_ptr<Font> Font::load(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
    if (size < 0) {
        Log::warning("Font::load(): cannot read " + path + "; is fonts-dejavu-core installed?");
        return nullptr;
    }
    // One read of the whole file (a character at a time took milliseconds at every start).
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    in.seekg(0);
    // A short read leaves an empty vector, which fromBytes() turns down.
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) bytes.clear();
    auto font = fromBytes(std::move(bytes));
    if (!font) Log::warning("Font::load(): " + path + " is not a TrueType font");
    return font;
}

std::shared_ptr<Font> Font::defaultFont() {
    // Loaded once per process; a failed load is kept as null too and not tried again.
    static std::shared_ptr<Font> font = load(DefaultPath);
    return font;
}

void Font::clearAtlas() {
    _glyphs.clear();
    _atlas->fill(Color::clear());
    _penX = _penY = Padding;
    _rowHeight = 0;
    ++_generation;
}

Font::Metrics Font::metrics(int pixelSize) const {
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&_impl->info, &ascent, &descent, &gap);
    // The scale makes ascent minus descent equal pixelSize: 1900 and -500 font units at 24 pixels
    // give 0.01, so 19 and -5.
    const float s = stbtt_ScaleForPixelHeight(&_impl->info, static_cast<float>(pixelSize));
    return {ascent * s, descent * s, gap * s};
}

float Font::kerning(char32_t left, char32_t right, int pixelSize) const {
    const float s = stbtt_ScaleForPixelHeight(&_impl->info, static_cast<float>(pixelSize));
    return stbtt_GetCodepointKernAdvance(&_impl->info, static_cast<int>(left),
                                         static_cast<int>(right)) *
           s;
}

const Font::Glyph& Font::glyph(char32_t codepoint, int pixelSize) {
    if (auto it = _glyphs.find(key(codepoint, pixelSize)); it != _glyphs.end()) return it->second;

    const stbtt_fontinfo* info = &_impl->info;
    const int cp = static_cast<int>(codepoint);
    const float s = stbtt_ScaleForPixelHeight(info, static_cast<float>(pixelSize));
    int advance = 0, bearing = 0;
    stbtt_GetCodepointHMetrics(info, cp, &advance, &bearing);
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetCodepointBitmapBox(info, cp, s, s, &x0, &y0, &x1, &y1);
    const int w = std::min(x1 - x0, AtlasSize - 2 * Padding);
    const int h = std::min(y1 - y0, AtlasSize - 2 * Padding);

    Glyph g;
    g.advance = advance * s;
    if (w > 0 && h > 0) {
        // With the pen at 1000, a glyph 30 wide needs 1031 > 1024 and moves to a new shelf. This
        // comes before the height test because it raises _penY.
        if (_penX + w + Padding > AtlasSize) { // next shelf
            _penX = Padding;
            _penY += _rowHeight + Padding;
            _rowHeight = 0;
        }
        if (_penY + h + Padding > AtlasSize) clearAtlas(); // full: start over
        _impl->bitmap.assign(static_cast<std::size_t>(w) * h, 0);
        stbtt_MakeCodepointBitmap(info, _impl->bitmap.data(), w, h, w, s, s, cp);
        // The bitmap's rows run top down; the atlas's bottom up.
        auto atlas = _atlas->rawData();
        for (int row = 0; row < h; ++row) {
            const unsigned char* src = &_impl->bitmap[static_cast<std::size_t>(row) * w];
            std::uint8_t* dst =
                &atlas[static_cast<std::size_t>(_penY + h - 1 - row) * AtlasSize + _penX];
            std::copy(src, src + w, dst);
        }
        const float inv = 1.0f / AtlasSize;
        g.uv = {_penX * inv, _penY * inv, w * inv, h * inv};
        // stb's y runs downwards from the baseline, so the negated y1 is the bottom edge with y
        // upwards: y1 = 5 gives -5.
        g.offset = {static_cast<float>(x0), static_cast<float>(-y1)};
        g.size = {static_cast<float>(w), static_cast<float>(h)};
        _penX += w + Padding;
        _rowHeight = std::max(_rowHeight, h);
        _atlas->apply();
    }
    // Glyphs without pixels, such as a space, are cached too, with just their advance set here.
    return _glyphs.emplace(key(codepoint, pixelSize), g).first->second;
}

} // namespace engine
