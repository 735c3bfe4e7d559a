/*
 * Keeps an image as tightly packed bytes, bottom row first, and converts between that store,
 * colours, encoded image files and the renderer's last picture. Single pixels are found through
 * offset(), while whole rows are copied where files are read or written, flipped because files run
 * top to bottom. The revision tells the renderer that its copy is out of date: sampling changes,
 * apply() and reinitialize() move it, but pixel writes do not. A batch of writes therefore needs
 * one apply() at its end.
 */
#include "engine/assets/Texture.h"

#include "engine/core/Log.h"

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>

namespace engine {
namespace {

// Also the bytes per pixel, as each channel takes one byte. Buffer sizes and pixel offsets build
// on it, so a new format needs its case here as well as in getPixel() and setPixel().
int channelsOf(PixelFormat f) {
    switch (f) {
    case PixelFormat::Alpha8:
        return 1;
    case PixelFormat::RGB24:
        return 3;
    case PixelFormat::RGBA32:
        return 4;
    }
    return 4;
}

// Write callback for stb_image_write, which may deliver one image in several pieces; context is
// the output vector, and the pieces are appended in the order they come.
void appendBytes(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    auto* bytes = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

} // namespace

// Where asserts are compiled out, a size below 1 is raised to 1, so a new texture has at least one
// pixel and offset() a valid range to clamp to.
Texture::Texture(int width, int height, PixelFormat format, bool mipChain)
    : _format(format), _mipChain(mipChain) {
    assert(width > 0 && height > 0 && "Texture: width and height must be positive");
    _width = std::max(1, width);
    _height = std::max(1, height);
    // The cast comes first so that the whole product is computed in size_t rather than int.
    _pixels.assign(static_cast<std::size_t>(_width) * _height * channelsOf(format), 0);
}

Texture::~Texture() = default;
Texture::Texture(Texture&&) noexcept = default;
Texture& Texture::operator=(Texture&&) noexcept = default;

std::shared_ptr<Texture> Texture::create(int width, int height, PixelFormat format, bool mipChain) {
    return std::make_shared<Texture>(width, height, format, mipChain);
}

namespace {

// Joins n bytes, most significant first; n may be at most 4. The bytes 0x01 0x2c give 300.
std::uint32_t bigEndian(const std::uint8_t* p, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = v << 8 | p[i];
    return v;
}

// The size written in a PNG or JPEG header, also when it is larger than the decoder accepts.
bool headerSize(std::span<const std::uint8_t> b, int& width, int& height) {
    static const std::uint8_t png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // 24 bytes cover the 8-byte signature, the chunk length, the chunk type at 12, the width at 16
    // and the height at 20.
    if (b.size() >= 24 && std::memcmp(b.data(), png, 8) == 0 &&
        std::memcmp(&b[12], "IHDR", 4) == 0) {
        // The field is unsigned 32-bit; without the cap, a value above INT32_MAX would turn
        // negative in the cast.
        width = static_cast<int>(std::min<std::uint32_t>(bigEndian(&b[16], 4), INT32_MAX));
        height = static_cast<int>(std::min<std::uint32_t>(bigEndian(&b[20], 4), INT32_MAX));
        return true;
    }
    // A JPEG starts with ff d8, followed by segments that each begin with ff, a marker byte and a
    // two-byte length.
    if (b.size() < 4 || b[0] != 0xff || b[1] != 0xd8) return false;
    // The bound keeps the furthest byte read below, i + 8, inside the span.
    for (std::size_t i = 2; i + 9 < b.size();) {
        if (b[i] != 0xff) return false;
        const std::uint8_t marker = b[i + 1];
        const std::size_t length = bigEndian(&b[i + 2], 2);
        // Markers c0 to cf announce a frame header, which holds the size, except c4, c8 and cc,
        // which have other uses.
        const bool frame =
            marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (frame) {
            // After marker and length comes one byte of sample precision, then the height and only
            // then the width.
            height = static_cast<int>(bigEndian(&b[i + 5], 2));
            width = static_cast<int>(bigEndian(&b[i + 7], 2));
            return true;
        }
        // The length counts its own two bytes but not the marker's two: a segment at 2 with length
        // 16 is followed by one at 20. Even a length of 0 moves on by 2, so the loop ends.
        i += 2 + length;
    }
    return false;
}

} // namespace

bool Texture::imageSize(std::span<const std::uint8_t> bytes, int& width, int& height) {
    // stb_image takes the length as an int, so longer input is turned away before the cast.
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT32_MAX)) return false;
    // The headers are tried first; other formats, and files whose header was not understood, go to
    // stb_image.
    if (headerSize(bytes, width, height)) return true;
    int channels = 0;
    return stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height,
                                 &channels) != 0;
}

int Texture::liveCount() {
    return detail::LiveCounter<Texture>::count().load();
}

std::shared_ptr<Texture> Texture::decode(std::span<const std::uint8_t> bytes, bool mipChain) {
    // The 1 x 1 texture is a placeholder: loadImage() replaces its size, format and pixels but
    // keeps the mipChain setting given here.
    auto texture = create(1, 1, PixelFormat::RGBA32, mipChain);
    if (!texture->loadImage(bytes)) return nullptr;
    return texture;
}

int Texture::bytesPerPixel() const {
    return channelsOf(_format);
}

int Texture::mipLevels() const {
    if (!_mipChain) return 1;
    // One level per halving of the longer side down to 1: 256 x 100 gives 9 levels, and so does
    // 300 x 20.
    return std::bit_width(static_cast<unsigned>(std::max(_width, _height)));
}

void Texture::setFilterMode(Filter mode) {
    // Setting the same mode again leaves the revision alone, so it causes no new upload.
    if (_filter == mode) return;
    _filter = mode;
    ++_revision;
}

void Texture::setWrapMode(Wrap mode) {
    if (_wrap == mode) return;
    _wrap = mode;
    ++_revision;
}

// Byte position of a pixel, with coordinates clamped to the edges. In an RGB24 texture 4 pixels
// wide, (1, 2) lies at (2 * 4 + 1) * 3 = 27.
std::size_t Texture::offset(int x, int y) const {
    x = std::clamp(x, 0, _width - 1);
    y = std::clamp(y, 0, _height - 1);
    return (static_cast<std::size_t>(y) * _width + x) * channelsOf(_format);
}

Color Texture::getPixel(int x, int y) const {
    const std::uint8_t* p = &_pixels[offset(x, y)];
    switch (_format) {
    case PixelFormat::Alpha8:
        return toColor(Rgba8{255, 255, 255, p[0]});
    case PixelFormat::RGB24:
        return toColor(Rgba8{p[0], p[1], p[2], 255});
    case PixelFormat::RGBA32:
        return toColor(Rgba8{p[0], p[1], p[2], p[3]});
    }
    return {};
}

void Texture::setPixel(int x, int y, Color color) {
    // Writes outside are dropped, unlike reads; without this test offset() would clamp them and
    // overwrite an edge pixel.
    if (x < 0 || y < 0 || x >= _width || y >= _height) return;
    Rgba8 c = toColor32(color);
    std::uint8_t* p = &_pixels[offset(x, y)];
    switch (_format) {
    case PixelFormat::Alpha8:
        p[0] = c.a;
        break;
    case PixelFormat::RGB24:
        p[0] = c.r, p[1] = c.g, p[2] = c.b;
        break;
    case PixelFormat::RGBA32:
        p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
        break;
    }
}

std::vector<Color> Texture::getPixels() const {
    std::vector<Color> out;
    out.reserve(static_cast<std::size_t>(_width) * _height);
    for (int y = 0; y < _height; ++y)
        for (int x = 0; x < _width; ++x)
            out.push_back(getPixel(x, y));
    return out;
}

std::vector<Rgba8> Texture::getPixels32() const {
    std::vector<Rgba8> out;
    out.reserve(static_cast<std::size_t>(_width) * _height);
    for (int y = 0; y < _height; ++y)
        for (int x = 0; x < _width; ++x)
            out.push_back(toColor32(getPixel(x, y)));
    return out;
}

// Colours come row by row from the bottom. With asserts compiled out, a wrong count leaves the
// texture as it was.
void Texture::setPixels(std::span<const Color> pixels) {
    assert(pixels.size() == static_cast<std::size_t>(_width) * _height &&
           "Texture::setPixels(): need exactly width * height colours");
    if (pixels.size() != static_cast<std::size_t>(_width) * _height) return;
    for (int y = 0; y < _height; ++y)
        for (int x = 0; x < _width; ++x)
            setPixel(x, y, pixels[static_cast<std::size_t>(y) * _width + x]);
}

void Texture::setPixels(std::span<const Rgba8> pixels) {
    assert(pixels.size() == static_cast<std::size_t>(_width) * _height &&
           "Texture::setPixels(): need exactly width * height colours");
    if (pixels.size() != static_cast<std::size_t>(_width) * _height) return;
    for (int y = 0; y < _height; ++y)
        for (int x = 0; x < _width; ++x)
            setPixel(x, y, toColor(pixels[static_cast<std::size_t>(y) * _width + x]));
}

void Texture::fill(Color color) {
    for (int y = 0; y < _height; ++y)
        for (int x = 0; x < _width; ++x)
            setPixel(x, y, color);
}

bool Texture::readPixels(RectInt source, int destX, int destY) {
    const auto& reader = detail::pixelReader();
    // The reader is an empty function until setPixelReader() installs one.
    if (!reader) {
        Log::warning("Texture::readPixels(): no renderer is running; create a RenderSystem first");
        return false;
    }
    // Clip the area to what fits at the destination, then read it in one go.
    RectInt dest = RectInt{destX, destY, source.width, source.height}.intersect(
        RectInt{0, 0, _width, _height});
    if (dest.empty()) return false;
    // Shifts the source corner by what was cut off at the left and bottom. With destX -10 and a
    // source at x 100, 50 wide, the clipped area starts at 0 and is at most 40 wide, so reading
    // starts at 110.
    RectInt area{source.x + (dest.x - destX), source.y + (dest.y - destY), dest.width, dest.height};
    std::vector<std::uint8_t> rgba;
    // Pixels are written only after the read has succeeded, so a failure changes nothing.
    if (!reader(area, rgba)) return false;
    const int n = channelsOf(_format);
    for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x) {
            // The reader delivers four bytes per pixel whatever this texture's format is; Alpha8
            // takes the fourth, the others take their first n.
            const std::uint8_t* s = &rgba[(static_cast<std::size_t>(y) * area.width + x) * 4];
            std::uint8_t* d = &_pixels[offset(dest.x + x, dest.y + y)];
            if (n == 1)
                d[0] = s[3];
            else
                std::memcpy(d, s, n);
        }
    return true;
}

void Texture::apply() {
    ++_revision;
}

// Name, filter and wrap mode stay. Spans taken earlier from rawData() must not be used afterwards,
// as the buffer may have moved.
void Texture::reinitialize(int width, int height, PixelFormat format, bool mipChain) {
    assert(width > 0 && height > 0 && "Texture::reinitialize(): size must be positive");
    _width = std::max(1, width);
    _height = std::max(1, height);
    _format = format;
    _mipChain = mipChain;
    _pixels.assign(static_cast<std::size_t>(_width) * _height * channelsOf(format), 0);
    ++_revision;
}

namespace {
// Top-to-bottom rows with 3 or 4 channels, as image files store them.
std::vector<std::uint8_t> fileRows(const Texture& t, int& channels) {
    // Alpha8 is widened to four channels, white plus alpha.
    channels = t.format() == PixelFormat::RGB24 ? 3 : 4;
    const int w = t.width(), h = t.height();
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * channels);
    auto src = t.rawData();
    const int n = t.bytesPerPixel();
    for (int y = 0; y < h; ++y) {
        // Output row 0 comes from the last stored row, h - 1, which turns the picture the right
        // way up for a file.
        const std::uint8_t* row = &src[static_cast<std::size_t>(h - 1 - y) * w * n];
        std::uint8_t* dst = &out[static_cast<std::size_t>(y) * w * channels];
        if (n == 1) {
            for (int x = 0; x < w; ++x) {
                dst[x * 4 + 0] = dst[x * 4 + 1] = dst[x * 4 + 2] = 255;
                dst[x * 4 + 3] = row[x];
            }
        } else {
            std::memcpy(dst, row, static_cast<std::size_t>(w) * n);
        }
    }
    return out;
}
} // namespace

std::vector<std::uint8_t> Texture::encodeToPNG() const {
    int channels = 0;
    auto rows = fileRows(*this, channels);
    std::vector<std::uint8_t> out;
    stbi_write_png_to_func(appendBytes, &out, _width, _height, channels, rows.data(),
                           _width * channels);
    return out;
}

std::vector<std::uint8_t> Texture::encodeToJPG(int quality) const {
    int channels = 0;
    auto rows = fileRows(*this, channels);
    std::vector<std::uint8_t> out;
    stbi_write_jpg_to_func(appendBytes, &out, _width, _height, channels, rows.data(),
                           std::clamp(quality, 1, 100));
    return out;
}

bool Texture::loadImage(std::span<const std::uint8_t> bytes) {
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT32_MAX)) return false;
    int w = 0, h = 0, fileChannels = 0;
    // The final 4 asks for four channels in the output, while fileChannels still reports what the
    // file itself had.
    stbi_uc* data = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h,
                                          &fileChannels, 4);
    if (!data) return false;
    // Two channels are grey with alpha, four are colour with alpha; one and three have none and
    // are stored as RGB24.
    const bool alpha = fileChannels == 2 || fileChannels == 4;
    // Runs only once decoding has succeeded, so bad bytes leave the old image in place.
    reinitialize(w, h, alpha ? PixelFormat::RGBA32 : PixelFormat::RGB24, _mipChain);
    const int n = alpha ? 4 : 3;
    for (int y = 0; y < h; ++y) {
        // Flips the rows; the source steps 4 bytes per pixel and the destination n, which drops
        // the filler alpha for RGB24.
        const stbi_uc* row = data + static_cast<std::size_t>(h - 1 - y) * w * 4;
        std::uint8_t* dst = &_pixels[static_cast<std::size_t>(y) * w * n];
        for (int x = 0; x < w; ++x)
            std::memcpy(dst + x * n, row + x * 4, n);
    }
    stbi_image_free(data);
    apply();
    return true;
}

} // namespace engine
