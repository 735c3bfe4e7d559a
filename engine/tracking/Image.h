#pragma once
// Pictures as the tracker and its feeds pass them: 8-bit RGB, rows top to bottom, no padding.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace engine::tracking {

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels; // width * height * 3

    bool empty() const { return width <= 0 || height <= 0; }
};

// One picture of a camera feed. The image is shared, so handing a frame to a worker is cheap.
struct CameraFrame {
    int number = -1; // position in the feed, from 0
    double time = 0; // seconds of feed time
    std::shared_ptr<const RgbImage> image;

    bool empty() const { return !image || image->empty(); }
    int width() const { return image ? image->width : 0; }
    int height() const { return image ? image->height : 0; }
};

// Decodes a JPEG/PNG file; nothing when it does not decode.
std::optional<RgbImage> readImageFile(const std::string& path);
// The same, no larger than `maxSide` pixels a side: a larger picture is decoded at a reduced
// scale (JPEG decoders scale by 2, 4 or 8 almost for free) and then scaled down, so that its
// full size never sits in memory.
std::optional<RgbImage> readImageFile(const std::string& path, int maxSide);
bool writeImageFile(const std::string& path, const RgbImage& image);

} // namespace engine::tracking
