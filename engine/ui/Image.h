#pragma once
// Draws a sprite (or, without one, a plain rectangle) in its rectangle, tinted by its colour.
//   Simple  the sprite stretched over the rectangle (or fitted, with preserveAspect)
//   Sliced  corners kept at their size from the sprite's border, edges and centre stretched
//   Filled  only the part given by fillAmount (0..1): Horizontal from the fill origin's side
//           (0 left, 1 right), Vertical (0 bottom, 1 top), or Radial360 sweeping around the
//           centre from the origin's side (0 bottom, 1 right, 2 top, 3 left), clockwise unless
//           fillClockwise is false. A radial fill of 0.25 covers a quarter of the rectangle.
#include "engine/assets/Sprite.h"
#include "engine/core/Fields.h"
#include "engine/ui/Visual.h"

#include <memory>

namespace engine {

enum class ImageMode { Simple, Sliced, Filled };
enum class FillStyle { Horizontal, Vertical, Radial360 };

class Image : public BehaviourComponent<Image, Visual> {
public:
    const std::shared_ptr<Sprite>& sprite() const { return _sprite; }
    void setSprite(std::shared_ptr<Sprite> sprite) { _sprite = std::move(sprite); }
    ImageMode type() const { return _mode; }
    void setType(ImageMode type) { _mode = type; }
    FillStyle fillStyle() const { return _fillStyle; }
    void setFillStyle(FillStyle method) { _fillStyle = method; }
    int fillOrigin() const { return _fillOrigin; }
    void setFillOrigin(int origin) { _fillOrigin = origin; }
    float fillAmount() const { return _fillAmount; }
    void setFillAmount(float amount); // clamped to 0..1
    bool fillClockwise() const { return _fillClockwise; }
    void setFillClockwise(bool clockwise) { _fillClockwise = clockwise; }
    bool preserveAspect() const { return _preserveAspect; }
    void setPreserveAspect(bool preserve) { _preserveAspect = preserve; }
    // Sliced: uiRoot units per sprite pixel of the border (at the sprite's pixels per unit).
    float pixelsPerUnitMultiplier() const { return _pixelsPerUnitMultiplier; }
    void setPixelsPerUnitMultiplier(float m) { _pixelsPerUnitMultiplier = m > 0 ? m : 1; }

    void populate(DrawList& list, const detail::UiNode& node) override;

private:
    std::shared_ptr<Sprite> _sprite;
    ImageMode _mode = ImageMode::Simple;
    FillStyle _fillStyle = FillStyle::Radial360;
    int _fillOrigin = 0;
    float _fillAmount = 1;
    bool _fillClockwise = true;
    bool _preserveAspect = false;
    float _pixelsPerUnitMultiplier = 1;

    ENGINE_SETTINGS(_sprite, _mode, _fillStyle, _fillOrigin, _fillAmount, _fillClockwise,
                    _preserveAspect, _pixelsPerUnitMultiplier)
};

} // namespace engine
