#pragma once
// A region of a texture drawn as one picture: rect in texture pixels, pivot as a fraction of the
// rect, border (left, bottom, right, top, in pixels) for images drawn sliced.
#include "engine/assets/Rect.h"
#include "engine/assets/Texture.h"

#include <memory>
#include <string>

namespace engine {

class Sprite {
public:
    Sprite(std::shared_ptr<Texture> texture, Rect rect, vec2 pivot = {0.5f, 0.5f},
           float pixelsPerUnit = 100, vec4 border = vec4(0));

    // The whole texture, pivot in the centre.
    static std::shared_ptr<Sprite> create(std::shared_ptr<Texture> texture);
    static std::shared_ptr<Sprite> create(std::shared_ptr<Texture> texture, Rect rect,
                                          vec2 pivot = {0.5f, 0.5f}, float pixelsPerUnit = 100,
                                          vec4 border = vec4(0));

    const std::string& name() const { return _name; }
    void setName(std::string name) { _name = std::move(name); }
    const std::shared_ptr<Texture>& texture() const { return _texture; }
    const Rect& rect() const { return _rect; }
    vec2 pivot() const { return _pivot; }
    float pixelsPerUnit() const { return _pixelsPerUnit; }
    vec4 border() const { return _border; }
    // The rect as texture coordinates (0..1).
    Rect uvRect() const;

private:
    std::string _name;
    std::shared_ptr<Texture> _texture;
    Rect _rect;
    vec2 _pivot;
    float _pixelsPerUnit;
    vec4 _border;
};

} // namespace engine
