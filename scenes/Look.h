#pragma once
// Building blocks for the scenes' look: a uiRoot at phone reference size and the few kinds of
// element the screens are made of. Sizes are in reference pixels of a 1080 × 1920 portrait screen.
#include "engine/core/SceneObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiRect.h"

#include <string>

namespace varnelar::look {

namespace palette {
inline constexpr engine::Color deepSea{0.02f, 0.11f, 0.20f, 1};
inline constexpr engine::Color sea{0.04f, 0.24f, 0.38f, 1};
inline constexpr engine::Color foam{0.93f, 0.97f, 1.0f, 1};
inline constexpr engine::Color mist{0.66f, 0.80f, 0.88f, 1};
inline constexpr engine::Color teal{0.0f, 0.66f, 0.62f, 1};
inline constexpr engine::Color coral{0.98f, 0.45f, 0.36f, 1};
inline constexpr engine::Color sand{0.98f, 0.80f, 0.42f, 1};
inline constexpr engine::Color shade{0, 0, 0, 0.6f};
inline constexpr engine::Color track{1, 1, 1, 0.15f};
} // namespace palette

// A screen-space uiRoot scaled from the reference size, filling the screen.
engine::SceneObject& uiRoot(engine::SceneObject& object, int drawOrder);
// A child laid out by anchors (0..1 of the parent), a pivot, an offset and a size.
engine::UiRect& place(engine::SceneObject& parent, const std::string& name, engine::vec2 anchor,
                      engine::vec2 offset, engine::vec2 size, bool active = true);
// A child filling its parent, less the insets (left, bottom, right, top).
engine::UiRect& fill(engine::SceneObject& parent, const std::string& name,
                     engine::vec4 insets = engine::vec4(0), bool active = true);
engine::Image& panel(engine::UiRect& at, engine::Color color);
engine::Text& label(engine::UiRect& at, const std::string& text, int size, engine::Color color,
                    engine::TextAlign alignment = engine::TextAlign::MiddleCenter);
engine::Image& horizontalFill(engine::UiRect& at, engine::Color color);
// A coloured button with a centred caption.
engine::Button& button(engine::SceneObject& parent, const std::string& name,
                       const std::string& caption, engine::vec2 anchor, engine::vec2 offset,
                       engine::vec2 size, engine::Color color);

} // namespace varnelar::look
