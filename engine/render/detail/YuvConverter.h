#pragma once
// Converts the bound read framebuffer's colour into the planes a video encoder takes, on the GPU:
// YUV 4:2:0 (BT.709, limited range), top row first, planes Y, U, V one after the other without
// padding, drawn into an RGBA8 target of width / 4 x height * 3 / 2 texels whose bytes, read in
// order, are those planes. So a read-back copies 1.5 bytes a pixel instead of 4, and neither the
// row flip nor the colour conversion runs on a CPU thread. Chroma is the mean of each 2x2 block
// (one filtered fetch). Main thread only, with the renderer's context current; leaves the GL
// state as it found it.
#include "engine/render/detail/GlObject.h"

#include <functional>

namespace engine::detail {

class YuvConverter {
public:
    // Widths that are a multiple of 8 and heights of 4 fit the packing (whole texels of chroma
    // rows, whole rows of each chroma plane).
    static bool fits(int width, int height) {
        return width >= 8 && height >= 4 && width % 8 == 0 && height % 4 == 0;
    }

    // Draws the planes of the current read framebuffer's (0, 0, width, height) and calls `read`
    // with their target bound for reading (targetWidth x targetHeight texels). False (nothing
    // drawn, `read` not called) when the size does not fit or the conversion cannot be set up.
    bool convert(int width, int height, const std::function<void()>& read);
    // Texels of the target for a picture of that size.
    static int targetWidth(int width) { return width / 4; }
    static int targetHeight(int height) { return height * 3 / 2; }

private:
    bool prepare(int width, int height);

    GlObject _program, _vao, _target, _targetFramebuffer;
    GlObject _copy, _copyFramebuffer; // when the source colour is not a texture
    GLint _sizeUniform = -1;
    int _width = 0, _height = 0;
    bool _broken = false;
};

} // namespace engine::detail
