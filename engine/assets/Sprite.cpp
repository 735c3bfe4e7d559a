/*
 * Ties a shared texture to a pixel rectangle, a pivot and a scale, and turns the rectangle into
 * texture coordinates on request.
 */
#include "engine/assets/Sprite.h"

#include <cassert>

namespace engine {

// A zero, negative or NaN pixelsPerUnit fails the comparison and becomes 100.
Sprite::Sprite(std::shared_ptr<Texture> texture, Rect rect, vec2 pivot, float pixelsPerUnit,
               vec4 border)
    : _texture(std::move(texture)), _rect(rect), _pivot(pivot),
      _pixelsPerUnit(pixelsPerUnit > 0 ? pixelsPerUnit : 100), _border(border) {
    assert(_texture && "Sprite: needs a texture");
}

std::shared_ptr<Sprite> Sprite::create(std::shared_ptr<Texture> texture) {
    // The size is read before the next line moves the pointer away.
    Rect whole{0, 0, static_cast<float>(texture->width()), static_cast<float>(texture->height())};
    return std::make_shared<Sprite>(std::move(texture), whole);
}

std::shared_ptr<Sprite> Sprite::create(std::shared_ptr<Texture> texture, Rect rect, vec2 pivot,
                                       float pixelsPerUnit, vec4 border) {
    return std::make_shared<Sprite>(std::move(texture), rect, pivot, pixelsPerUnit, border);
}

// Worked out afresh on each call: rect (32, 0, 32, 64) on a 128 x 64 texture gives (0.25, 0, 0.25,
// 1).
Rect Sprite::uvRect() const {
    const float w = static_cast<float>(_texture->width());
    const float h = static_cast<float>(_texture->height());
    return {_rect.x / w, _rect.y / h, _rect.width / w, _rect.height / h};
}

} // namespace engine
