/*
 * Builds small interface pieces that several screens can share: blended colours, placed
 * rectangles, round images and dialog cards. The round images use one disc sprite, made on first
 * use. dialog returns a card, to which closeButton can then add its button.
 */
#include "scenes/ar/ArParts.h"

#include "engine/assets/Sprite.h"

#include <algorithm>
#include <cmath>

namespace varnelar::scenes::ar_parts {

using engine::SceneObject;
using engine::vec4;
namespace colour = look::palette;

engine::Color mix(engine::Color a, engine::Color b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, 1};
}

engine::UiRect& place(SceneObject& parent, const std::string& name, const layout::Spot& spot,
                      bool active) {
    return look::place(parent, name, spot.anchor, spot.offset, spot.size, active);
}

namespace {
// A white disc, drawn sliced: round buttons and dots, and pills of any length.
std::shared_ptr<engine::Sprite> discSprite() {
    static std::shared_ptr<engine::Sprite> sprite = [] {
        constexpr int N = 128;
        auto t = engine::Texture::create(N, N, engine::PixelFormat::RGBA32, false);
        for (int y = 0; y < N; ++y)
            for (int x = 0; x < N; ++x) {
                const float d = std::hypot(x + 0.5f - N / 2.0f, y + 0.5f - N / 2.0f);
                // Alpha falls from 1 to 0 over the last pixel of the radius, which smooths the
                // edge: d = 63.5 gives 0.5.
                t->setPixel(x, y, {1, 1, 1, std::clamp(N / 2.0f - d, 0.0f, 1.0f)});
            }
        t->apply();
        // Borders of 63 leave a 2 pixel middle to stretch, so a pill's ends stay round.
        return engine::Sprite::create(t, {0, 0, N, N}, {0.5f, 0.5f}, 100, vec4(N / 2.0f - 1));
    }();
    return sprite;
}
} // namespace

engine::Image& round(engine::Image& image, bool pill) {
    image.setSprite(discSprite());
    image.setType(pill ? engine::ImageMode::Sliced : engine::ImageMode::Simple);
    return image;
}

engine::Button& closeButton(SceneObject& card, float y) {
    return look::button(card, "CloseButton", "Close", layout::Bottom, {0, y},
                        layout::dialog::closeButton, colour::coral);
}

SceneObject& dialog(SceneObject& ui, const char* name, const char* title, engine::vec2 size) {
    using namespace layout::dialog;
    auto& screen = look::fill(ui, name, vec4(0), false);
    look::panel(screen, colour::shade);
    auto& card = look::place(screen.sceneObject(), "Card", layout::Centre, {0, 0}, size);
    look::panel(card, colour::foam);
    look::label(look::place(card.sceneObject(), "Heading", layout::Top, {0, headingY},
                            {size.x - headingInset, headingHeight}),
                title, 60, colour::deepSea);
    // Callers get the card, not the shaded screen around it, so what they add lands on the card.
    return card.sceneObject();
}

} // namespace varnelar::scenes::ar_parts
