/*
 * Collects triangles into shared vertex and index arrays, shifting each shape's indices past the
 * vertices already there. Each add method appends its indices first and then calls command(),
 * which relies on that order to work out where they start.
 */
#include "engine/render/DrawList.h"

namespace engine {

void DrawList::clear() {
    _vertices.clear();
    _indices.clear();
    _commands.clear();
    _clip.reset();
}

void DrawList::command(const Texture* texture, std::uint32_t count) {
    if (!_commands.empty()) {
        DrawCommand& last = _commands.back();
        // Only the last command can grow, since its indices end exactly where the new ones begin.
        if (last.texture == texture && last.clip == _clip) {
            last.indexCount += count;
            return;
        }
    }
    _commands.push_back(
        {texture, static_cast<std::uint32_t>(_indices.size()) - count, count, _clip});
}

void DrawList::addQuad(const Texture* texture, const vec2 (&corners)[4], const vec2 (&uvs)[4],
                       Rgba8 color) {
    auto base = static_cast<std::uint32_t>(_vertices.size());
    for (int i = 0; i < 4; ++i)
        _vertices.push_back({corners[i], uvs[i], color});
    // Two triangles sharing the lower-left to upper-right diagonal; with base 4 they are 4, 6, 7
    // and 4, 7, 5.
    _indices.insert(_indices.end(), {base, base + 2, base + 3, base, base + 3, base + 1});
    command(texture, 6);
}

void DrawList::addTriangles(const Texture* texture, std::span<const DrawVertex> vertices,
                            std::span<const std::uint32_t> indices) {
    if (indices.empty()) return;
    auto base = static_cast<std::uint32_t>(_vertices.size());
    _vertices.insert(_vertices.end(), vertices.begin(), vertices.end());
    for (std::uint32_t i : indices)
        _indices.push_back(base + i);
    command(texture, static_cast<std::uint32_t>(indices.size()));
}

} // namespace engine
