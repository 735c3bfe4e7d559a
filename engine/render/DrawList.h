#pragma once
// Screen-space triangles for overlays (the UI): positions in pixels from the lower-left corner,
// texture coordinates, a colour per vertex. Commands group triangles by texture and clip
// rectangle. Texture pointers must stay valid until the frame is drawn. Storage is kept across
// clear(), so a frame like the last one allocates nothing.
#include "engine/assets/Color.h"
#include "engine/assets/Rect.h"
#include "engine/assets/Texture.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace engine {

struct DrawVertex {
    vec2 position;
    vec2 uv;
    Rgba8 color;
};

struct DrawCommand {
    const Texture* texture = nullptr; // nullptr: plain colour
    std::uint32_t firstIndex = 0;
    std::uint32_t indexCount = 0;
    std::optional<RectInt> clip; // pixels
};

class DrawList {
public:
    void clear();
    // Clip for what is added next; nullopt: none.
    void setClip(std::optional<RectInt> clip) { _clip = clip; }
    // Corners in order lower-left, lower-right, upper-left, upper-right.
    void addQuad(const Texture* texture, const vec2 (&corners)[4], const vec2 (&uvs)[4],
                 Rgba8 color);
    // `indices` index into `vertices`.
    void addTriangles(const Texture* texture, std::span<const DrawVertex> vertices,
                      std::span<const std::uint32_t> indices);

    const std::vector<DrawVertex>& vertices() const { return _vertices; }
    const std::vector<std::uint32_t>& indices() const { return _indices; }
    const std::vector<DrawCommand>& commands() const { return _commands; }
    bool empty() const { return _indices.empty(); }

private:
    void command(const Texture* texture, std::uint32_t count);

    std::vector<DrawVertex> _vertices;
    std::vector<std::uint32_t> _indices;
    std::vector<DrawCommand> _commands;
    std::optional<RectInt> _clip;
};

} // namespace engine
