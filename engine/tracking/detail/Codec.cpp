/*
 * Turns image bytes into gray or BGR matrices and back. Decoding goes through stb_image, except
 * that decodeReduced() first tries libjpeg on JPEG data, to shrink it while decoding, and falls
 * back to stb_image and a resize. Both libraries work in RGB, so toChannels() swaps the order on
 * the way in and forWriting() on the way out. Failures come back as an empty result or false
 * rather than as exceptions from the codecs.
 */
#include "engine/tracking/detail/Codec.h"

#include <opencv2/imgproc.hpp>

#include <stb_image.h>
#include <stb_image_write.h>

#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <iterator>

extern "C" {
#include <jpeglib.h>
}

namespace engine::tracking::detail {
namespace {

// Swaps three-channel RGB to BGR; gray passes through without a copy of its pixels.
cv::Mat toChannels(cv::Mat rgbOrGray, int channels) {
    if (channels == 3 && rgbOrGray.channels() == 3) {
        cv::Mat bgr;
        cv::cvtColor(rgbOrGray, bgr, cv::COLOR_RGB2BGR);
        return bgr;
    }
    return rgbOrGray;
}

// libjpeg reports errors by calling error_exit, which must not return.
struct JpegError {
    // Must stay the first member: onJpegError() gets a pointer to it and casts that back to the
    // whole JpegError.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void onJpegError(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// Tests the start-of-image marker FF D8 and the FF that begins the next marker; the size check
// comes first so that short input is not read past its end.
bool isJpeg(std::span<const std::uint8_t> bytes) {
    return bytes.size() > 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

// No C++ object with a destructor lives across the setjmp.
bool jpegScaled(std::span<const std::uint8_t> bytes, int denominator, int channels, cv::Mat& out) {
    jpeg_decompress_struct info;
    JpegError error;
    // The error manager has to be in place before jpeg_create_decompress(), which can already
    // report errors.
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = onJpegError;
    // setjmp returns 0 at first; a libjpeg error further down jumps back here with 1. The caller
    // owns out, so it is released normally even when decoding stops halfway.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // A colour conversion that libjpeg does not offer, such as CMYK to RGB, raises an error in
    // jpeg_start_decompress(); this function then returns false and decodeReduced() turns to
    // stb_image.
    info.out_color_space = channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    info.scale_num = 1;
    info.scale_denom = static_cast<unsigned>(denominator);
    jpeg_start_decompress(&info);
    // The scaled size is known only after jpeg_start_decompress(). It is rounded up: 4001 pixels
    // at 1/4 become 1001.
    out.create(static_cast<int>(info.output_height), static_cast<int>(info.output_width),
               channels == 1 ? CV_8UC1 : CV_8UC3);
    while (info.output_scanline < info.output_height) {
        // Each line is decoded straight into its matrix row, so no full-size picture is held.
        JSAMPROW row = out.ptr<std::uint8_t>(static_cast<int>(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

// stb calls this repeatedly with pieces of the file, so it has to append.
void appendBytes(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    auto* p = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), p, p + size);
}

// stb wants RGB; OpenCV holds BGR.
cv::Mat forWriting(const cv::Mat& image) {
    cv::Mat continuous;
    if (image.channels() == 3)
        cv::cvtColor(image, continuous, cv::COLOR_BGR2RGB);
    else if (image.channels() == 4)
        cv::cvtColor(image, continuous, cv::COLOR_BGRA2RGBA);
    else
        continuous = image.isContinuous() ? image : image.clone();
    // The JPEG writer takes no row stride, so a view into a larger matrix is cloned to close the
    // gaps between rows.
    return continuous;
}

} // namespace

cv::Mat decodeImage(std::span<const std::uint8_t> bytes, int channels) {
    // stb takes the length as an int, so larger input is refused before the cast.
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT32_MAX)) return {};
    int w = 0, h = 0, n = 0;
    std::uint8_t* pixels =
        stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &n, channels);
    if (!pixels) return {};
    // The inner matrix only borrows stb's buffer; the clone must be made before the buffer is
    // freed.
    cv::Mat owned = cv::Mat(h, w, channels == 1 ? CV_8UC1 : CV_8UC3, pixels).clone();
    stbi_image_free(pixels);
    return toChannels(owned, channels);
}

cv::Mat readImage(const std::string& path, int channels) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    return decodeImage(bytes, channels);
}

cv::Mat decodeReduced(std::span<const std::uint8_t> bytes, int channels, int denominator) {
    if (bytes.empty()) return {};
    cv::Mat image;
    if (isJpeg(bytes) && jpegScaled(bytes, denominator, channels, image))
        return toChannels(image, channels);
    image = decodeImage(bytes, channels);
    // Only the stb_image route gets here, with the picture at full size.
    if (image.empty() || denominator <= 1) return image;
    cv::Mat small;
    // Adding denominator - 1 rounds up as libjpeg does: (4001 + 3) / 4 = 1001. Both routes
    // therefore give the same size.
    cv::resize(image, small,
               cv::Size((image.cols + denominator - 1) / denominator,
                        (image.rows + denominator - 1) / denominator),
               0, 0, cv::INTER_AREA);
    return small;
}

cv::Mat decodeGrayReduced(std::span<const std::uint8_t> bytes, int denominator) {
    return decodeReduced(bytes, 1, denominator);
}

bool imageSize(std::span<const std::uint8_t> bytes, int& width, int& height) {
    int n = 0;
    return !bytes.empty() && bytes.size() <= static_cast<std::size_t>(INT32_MAX) &&
           stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height,
                                 &n) != 0;
}

std::vector<std::uint8_t> encodePng(const cv::Mat& image) {
    std::vector<std::uint8_t> out;
    if (image.empty()) return out;
    const cv::Mat px = forWriting(image);
    // Clearing on failure keeps a partly written file from passing as a result.
    if (!stbi_write_png_to_func(appendBytes, &out, px.cols, px.rows, px.channels(), px.data,
                                static_cast<int>(px.step)))
        out.clear();
    return out;
}

std::vector<std::uint8_t> encodeJpeg(const cv::Mat& image, int quality) {
    std::vector<std::uint8_t> out;
    if (image.empty()) return out;
    const cv::Mat px = forWriting(image);
    if (!stbi_write_jpg_to_func(appendBytes, &out, px.cols, px.rows, px.channels(), px.data,
                                quality))
        out.clear();
    return out;
}

bool writeImage(const std::string& path, const cv::Mat& image) {
    // Without a dot, npos + 1 wraps to 0 and the whole path is compared as the extension.
    // "Page.JPG" gives "jpg" after the lowering below.
    auto ext = path.substr(path.find_last_of('.') + 1);
    for (auto& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::vector<std::uint8_t> bytes;
    if (ext == "png")
        bytes = encodePng(image);
    else if (ext == "jpg" || ext == "jpeg")
        bytes = encodeJpeg(image, 95);
    // Encoding comes before opening, so an unknown extension or a failed encode leaves an existing
    // file untouched.
    if (bytes.empty()) return false;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

} // namespace engine::tracking::detail
