/*
 * Sets material properties and colours and reads them back, with no runtime involved. Offsets and
 * scales are kept under a property's name, and the main-texture accessors are a short way to
 * "_MainTex". A clone starts with equal values and then goes its own way, except that both point
 * to the same texture.
 */
#include "engine/assets/Material.h"

#include <gtest/gtest.h>

using namespace engine;

TEST(Material, TextureOffsetsAndScalesArePerProperty) {
    Material m("Sea");
    EXPECT_TRUE(m.hasProperty("_MainTex"));
    EXPECT_TRUE(m.hasProperty("_BumpMap"));
    m.setTextureOffset("_MainTex", {0.5f, 0});
    m.setTextureOffset("_BumpMap", {0, -0.25f});
    m.setTextureScale("_BumpMap", {2, 2});
    EXPECT_EQ(m.mainTextureOffset(), vec2(0.5f, 0));
    EXPECT_EQ(m.textureOffset("_BumpMap"), vec2(0, -0.25f));
    EXPECT_EQ(m.textureScale("_BumpMap"), vec2(2, 2));
    EXPECT_EQ(m.mainTextureScale(), vec2(1, 1));
    // Unknown properties read as defaults until set.
    EXPECT_FALSE(m.hasProperty("_DetailTex"));
    EXPECT_EQ(m.textureOffset("_DetailTex"), vec2(0));
    EXPECT_EQ(m.textureScale("_DetailTex"), vec2(1));
    EXPECT_EQ(m.texture("_DetailTex"), nullptr);
    // Setting an offset is enough to make the property exist, even with no texture.
    m.setTextureOffset("_DetailTex", {1, 1});
    EXPECT_TRUE(m.hasProperty("_DetailTex"));
}

TEST(Material, CloneIsIndependent) {
    auto a = Material::create("Fish");
    auto texture = Texture::create(1, 1);
    a->setColor(Color::red());
    a->setMainTexture(texture);
    a->setShading(Shading::Lambert);
    auto b = a->clone();
    EXPECT_EQ(b->name(), "Fish");
    EXPECT_EQ(b->color(), Color::red());
    EXPECT_EQ(b->mainTexture(), texture) << "textures are shared, not copied";
    EXPECT_EQ(b->shading(), Shading::Lambert);
    b->setColor(Color::green());
    b->setMainTextureOffset({0.1f, 0.2f});
    EXPECT_EQ(a->color(), Color::red());
    EXPECT_EQ(a->mainTextureOffset(), vec2(0));
}

TEST(Color, HexAndEightBitForms) {
    EXPECT_EQ(Color::hex(0xFF8000), Color(1, 128 / 255.0f, 0, 1));
    // Channels are clamped to 0..1 first, then rounded: 2 gives 255, -1 gives 0, and 0.5 * 255 =
    // 127.5 gives 128.
    EXPECT_EQ(toColor32(Color(2, -1, 0.5f, 1)), (Rgba8{255, 0, 128, 255}));
    EXPECT_EQ(toColor(Rgba8{0, 255, 0, 0}), Color(0, 1, 0, 0));
}
