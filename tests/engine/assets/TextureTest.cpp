/*
 * Writes pixels, encodes and decodes them, and compares the results as 8-bit colours. Row 0 is the
 * bottom row in a texture but the top one in an image file, so encoding and decoding have to flip
 * the rows. Pixel writes stay pending until apply() moves the revision, while loadImage() and the
 * sampling setters move it themselves. A failed load leaves the pixels as they were.
 */
#include "engine/assets/Texture.h"
#include "engine/assets/Sprite.h"

#include <stb/stb_image.h>

#include <gtest/gtest.h>

using namespace engine;

namespace {

// Bottom row red and green, top row blue and translucent white.
Texture sample(PixelFormat format) {
    // Without mip levels the raw data is just the four pixels, which the size check below counts
    // on.
    Texture t(2, 2, format, false);
    t.setPixel(0, 0, Color::red());
    t.setPixel(1, 0, Color::green());
    t.setPixel(0, 1, Color::blue());
    t.setPixel(1, 1, Color(1, 1, 1, 0.5f));
    return t;
}

} // namespace

TEST(Texture, PixelsReadBackPerFormat) {
    struct Case {
        PixelFormat format;
        int bytes;
        // RGB24 stores no alpha, so it reads back as 255. Alpha8 stores nothing else, so its
        // colour reads as white.
        Rgba8 topRight; // (1, 1) was set to white at half alpha
    } cases[] = {
        {PixelFormat::RGBA32, 4, {255, 255, 255, 128}},
        {PixelFormat::RGB24, 3, {255, 255, 255, 255}},
        {PixelFormat::Alpha8, 1, {255, 255, 255, 128}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        Texture t = sample(c.format);
        EXPECT_EQ(t.bytesPerPixel(), c.bytes);
        EXPECT_EQ(t.rawData().size(), 4u * c.bytes);
        EXPECT_EQ(toColor32(t.getPixel(1, 1)), c.topRight);
        if (c.format != PixelFormat::Alpha8) {
            EXPECT_EQ(toColor32(t.getPixel(0, 0)), (Rgba8{255, 0, 0, 255}));
        }
        // Out of range reads clamp to the edge; writes are ignored.
        EXPECT_EQ(t.getPixel(-5, 7), t.getPixel(0, 1));
        // x = 2 is one past the row. Without a range check the write would land on (0, 1), the
        // next pixel in memory.
        t.setPixel(2, 0, Color::black());
        EXPECT_EQ(t.getPixels32(), sample(c.format).getPixels32());
    }
}

TEST(Texture, SetPixelsRowsRunBottomToTop) {
    Texture t(2, 1, PixelFormat::RGBA32);
    std::vector<Rgba8> row = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    t.setPixels(row);
    EXPECT_EQ(t.getPixels32(), row);
    // Four bytes per pixel, so byte 4 is the red of the second pixel.
    EXPECT_EQ(t.rawData()[4], 5);
    std::vector<Color> floats = t.getPixels();
    // Cleared in between, so the equal result can only come from setPixels(). It also shows that
    // 8-bit values survive the way through floats.
    t.fill(Color::clear());
    t.setPixels(floats);
    EXPECT_EQ(t.getPixels32(), row);
}

TEST(Texture, MipmapCountFollowsTheLargerSide) {
    struct Case {
        int w, h;
        bool mips;
        // Halving down to 1 takes floor(log2(larger side)) + 1 levels: 1920 lies between 1024 and
        // 2048, so 10 + 1 = 11.
        int count;
    } cases[] = {
        {1, 1, true, 1}, {256, 128, true, 9}, {1920, 1080, true, 11}, {256, 256, false, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(Texture(c.w, c.h, PixelFormat::RGB24, c.mips).mipLevels(), c.count);
}

TEST(Texture, ApplyAndSamplingChangesMoveTheRevision) {
    Texture t(2, 2);
    auto r = t.revision();
    t.setPixel(0, 0, Color::red());
    EXPECT_EQ(t.revision(), r) << "pixels reach the GPU at apply()";
    t.apply();
    EXPECT_GT(t.revision(), r);
    r = t.revision();
    t.setFilterMode(Filter::Point);
    t.setWrapMode(Wrap::Clamp);
    // Each of the two setters moves the revision by exactly one, with no apply().
    EXPECT_EQ(t.revision(), r + 2);
}

TEST(Texture, PngRoundTripIsExactAndTopRowFirst) {
    for (PixelFormat format : {PixelFormat::RGBA32, PixelFormat::RGB24}) {
        Texture t = sample(format);
        auto png = t.encodeToPNG();
        ASSERT_GT(png.size(), 8u);
        // A PNG opens with an eight-byte signature whose second byte is the letter P.
        EXPECT_EQ(png[1], 'P');
        auto back = Texture::decode(png);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->format(), format);
        EXPECT_EQ(back->getPixels32(), t.getPixels32());

        // Read by the decoder itself: the file's first row is the texture's top row.
        int w = 0, h = 0, n = 0;
        // Four channels are asked for whatever the file holds, so a row is 8 bytes in both
        // formats: rows[0] starts the top-left pixel and rows[8] the bottom-left one.
        stbi_uc* rows = stbi_load_from_memory(png.data(), int(png.size()), &w, &h, &n, 4);
        ASSERT_TRUE(rows);
        EXPECT_EQ(rows[0], 0);
        EXPECT_EQ(rows[2], 255) << "top-left is blue";
        EXPECT_EQ(rows[8], 255) << "bottom-left is red";
        stbi_image_free(rows);
    }
}

// The file has no alpha-only form here: the texture comes back as RGBA32, white with the stored
// alpha.
TEST(Texture, AlphaOnlyEncodesAsWhiteWithAlpha) {
    Texture t = sample(PixelFormat::Alpha8);
    auto back = Texture::decode(t.encodeToPNG());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->format(), PixelFormat::RGBA32);
    EXPECT_EQ(toColor32(back->getPixel(1, 1)), (Rgba8{255, 255, 255, 128}));
}

TEST(Texture, JpegRoundTripIsCloseAndOpaque) {
    Texture t(16, 16, PixelFormat::RGBA32);
    // The colours meet at y = 8, on the edge of JPEG's 8x8 blocks, and the points compared later
    // lie well away from it. The lower half's alpha of 0.3 is there to be lost.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            t.setPixel(x, y, y < 8 ? Color(0.8f, 0.2f, 0.1f, 0.3f) : Color(0.1f, 0.3f, 0.9f));
    auto jpg = t.encodeToJPG(95);
    ASSERT_GT(jpg.size(), 2u);
    // 0xFF 0xD8 is the marker that starts a JPEG.
    EXPECT_EQ(jpg[0], 0xFF);
    EXPECT_EQ(jpg[1], 0xD8);
    auto back = Texture::decode(jpg);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->format(), PixelFormat::RGB24);
    for (auto [x, y] : {std::pair{3, 3}, std::pair{12, 12}}) {
        Rgba8 a = toColor32(t.getPixel(x, y)), b = toColor32(back->getPixel(x, y));
        EXPECT_NEAR(a.r, b.r, 6);
        EXPECT_NEAR(a.g, b.g, 6);
        EXPECT_NEAR(a.b, b.b, 6);
        EXPECT_EQ(b.a, 255);
    }
    EXPECT_LT(t.encodeToJPG(10).size(), jpg.size());
}

TEST(Texture, LoadImageRejectsWhatIsNoImage) {
    Texture t = sample(PixelFormat::RGBA32);
    const auto before = t.getPixels32();
    const std::vector<std::uint8_t> junk = {'n', 'o', 't', ' ', 'a', 'n',
                                            ' ', 'i', 'm', 'a', 'g', 'e'};
    EXPECT_FALSE(t.loadImage(junk));
    EXPECT_FALSE(t.loadImage({}));
    auto truncated = t.encodeToPNG();
    // The signature and header are still intact, so this fails on missing data and not on an
    // unknown format.
    truncated.resize(truncated.size() / 2);
    EXPECT_FALSE(t.loadImage(truncated));
    EXPECT_EQ(t.getPixels32(), before);
    EXPECT_EQ(Texture::decode(junk), nullptr);
}

TEST(Texture, LoadImageReplacesSizeAndApplies) {
    Texture big(5, 3, PixelFormat::RGB24);
    Texture t(1, 1);
    auto r = t.revision();
    ASSERT_TRUE(t.loadImage(big.encodeToPNG()));
    EXPECT_EQ(t.width(), 5);
    EXPECT_EQ(t.height(), 3);
    EXPECT_EQ(t.format(), PixelFormat::RGB24);
    // Loading counts as an apply(): the revision has moved with no further call.
    EXPECT_GT(t.revision(), r);
}

TEST(Sprite, UvRectIsTheRectInTextureCoordinates) {
    auto texture = Texture::create(200, 100);
    auto sprite = Sprite::create(texture, {50, 25, 100, 50}, {0, 1}, 100, {4, 4, 4, 4});
    // 50/200, 25/100, 100/200 and 50/100: each value is divided by the texture's size along its
    // own axis.
    EXPECT_EQ(sprite->uvRect(), (Rect{0.25f, 0.25f, 0.5f, 0.5f}));
    EXPECT_EQ(sprite->pivot(), vec2(0, 1));
    EXPECT_EQ(Sprite::create(texture)->rect(), (Rect{0, 0, 200, 100}));
}
