#pragma once
// A 2D image held on the CPU and, once drawn, on the GPU. Pixel rows run bottom to top, as on
// the screen: pixel (0, 0) is the lower-left corner. Pixel writes reach the GPU copy at apply().
// Move-only; share through std::shared_ptr.
#include "engine/assets/Color.h"
#include "engine/assets/Rect.h"
#include "engine/assets/detail/GpuResource.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace engine {

enum class PixelFormat { Alpha8, RGB24, RGBA32 };
enum class Filter { Point, Bilinear };
enum class Wrap { Repeat, Clamp };

class Texture {
public:
    Texture(int width, int height, PixelFormat format = PixelFormat::RGBA32, bool mipChain = true);
    ~Texture();
    Texture(Texture&&) noexcept;
    Texture& operator=(Texture&&) noexcept;
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    static std::shared_ptr<Texture>
    create(int width, int height, PixelFormat format = PixelFormat::RGBA32, bool mipChain = true);
    // A decoded PNG or JPEG (or any format stb_image reads); nullptr when the bytes are not one.
    static std::shared_ptr<Texture> decode(std::span<const std::uint8_t> bytes,
                                           bool mipChain = true);

    // Width and height of an encoded image without decoding it; false when it is none.
    static bool imageSize(std::span<const std::uint8_t> bytes, int& width, int& height);
    // Textures alive in the process (a release is visible here).
    static int liveCount();

    const std::string& name() const { return _name; }
    void setName(std::string name) { _name = std::move(name); }
    int width() const { return _width; }
    int height() const { return _height; }
    PixelFormat format() const { return _format; }
    int bytesPerPixel() const;
    bool mipChain() const { return _mipChain; }
    int mipLevels() const;
    Filter filterMode() const { return _filter; }
    void setFilterMode(Filter mode);
    Wrap wrapMode() const { return _wrap; }
    void setWrapMode(Wrap mode);

    // Alpha8 reads as white with that alpha. Out-of-range coordinates are clamped.
    Color getPixel(int x, int y) const;
    void setPixel(int x, int y, Color color);
    std::vector<Color> getPixels() const;
    std::vector<Rgba8> getPixels32() const;
    // The size must be width × height.
    void setPixels(std::span<const Color> pixels);
    void setPixels(std::span<const Rgba8> pixels);
    void fill(Color color);
    std::span<const std::uint8_t> rawData() const { return _pixels; }
    std::span<std::uint8_t> rawData() { return _pixels; }

    // Copies `source` of the current render target (pixels, origin lower-left) to (destX, destY)
    // of this texture; what does not fit into the texture is left out. Returns false, leaving
    // the texture unchanged, when no renderer runs or the part that fits is not entirely on the
    // render target. Call apply() to show the result.
    bool readPixels(RectInt source, int destX, int destY);
    // Commits the CPU pixels: the GPU copy is refreshed before the texture is next drawn.
    void apply();
    // New size and format; the pixels become transparent black.
    void reinitialize(int width, int height, PixelFormat format, bool mipChain);

    // Rows are written top to bottom as the formats expect. Alpha8 encodes as white + alpha.
    std::vector<std::uint8_t> encodeToPNG() const;
    // JPEG has no alpha: it is dropped. quality 1..100.
    std::vector<std::uint8_t> encodeToJPG(int quality = 75) const;
    // Replaces size, format (RGBA32 when the image has alpha, else RGB24) and pixels, and
    // applies. Returns false and leaves the texture unchanged when the bytes are no image.
    bool loadImage(std::span<const std::uint8_t> bytes);

    // For the renderer: moves on every apply() and every sampling change.
    std::uint64_t revision() const { return _revision; }
    detail::GpuSlot& gpuSlot() const { return _gpu; }

private:
    std::size_t offset(int x, int y) const;

    std::string _name;
    int _width = 0;
    int _height = 0;
    PixelFormat _format = PixelFormat::RGBA32;
    bool _mipChain = true;
    Filter _filter = Filter::Bilinear;
    Wrap _wrap = Wrap::Repeat;
    std::vector<std::uint8_t> _pixels;
    std::uint64_t _revision = 1;
    mutable detail::GpuSlot _gpu;
    detail::LiveCounter<Texture> _counter;
};

} // namespace engine
