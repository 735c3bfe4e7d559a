/*
 * Turns an image's settings and its laid-out node into quads or triangles on a draw list.
 * populate() settles colour, texture and target rectangle first, then branches by mode. Simple and
 * full fills become one quad, sliced images up to nine, straight fills one cropped quad, and
 * radial fills a triangle fan. Geometry is worked out in the node's own space and goes through its
 * toScreen matrix when vertices are made. Nothing is cached here, so a changed setting shows at
 * the next populate().
 */
#include "engine/ui/Image.h"

#include "engine/render/DrawList.h"
#include "engine/ui/detail/UiTree.h"

#include <algorithm>
#include <cmath>

namespace engine {
namespace {

constexpr float Tau = 6.28318530718f;

// The target area and the part of the texture that covers it. Fitting the aspect changes only
// rect, so the sprite is shrunk, not cropped.
struct Frame {
    Rect rect; // in own space
    Rect uv;
};

// Corner k of a quad in DrawList order: lower-left, lower-right, upper-left, upper-right.
vec2 corner(const Rect& r, int k) {
    // Bit 0 of k picks right over left, bit 1 top over bottom: k = 2 gives (x, yMax), the
    // upper-left.
    return {(k & 1) ? r.xMax() : r.x, (k & 2) ? r.yMax() : r.y};
}

void addRect(DrawList& list, const Texture* texture, const glm::mat3& m, const Rect& r,
             const Rect& uv, Rgba8 color) {
    // Sliced images rely on this: a border of 0 yields patches without width or height, which are
    // dropped here.
    if (r.width <= 0 || r.height <= 0) return;
    vec2 p[4], t[4];
    for (int k = 0; k < 4; ++k) {
        p[k] = detail::apply(m, corner(r, k));
        t[k] = corner(uv, k);
    }
    list.addQuad(texture, p, t, color);
}

// Clockwise angle (0..2π) that turns `from` onto `to`.
float clockwise(vec2 from, vec2 to) {
    // The cross product gives the sign and the dot product the quadrant. From the bottom (0, -1)
    // to the left (-1, 0) it is atan2(1, 0) = π/2, a quarter turn clockwise with y pointing up.
    // Results below 0 are turns past half a circle and get a full turn added.
    float a = std::atan2(to.x * from.y - to.y * from.x, glm::dot(from, to));
    return a < 0 ? a + Tau : a;
}

// The point on the square [-1, 1]² in direction d from its centre.
vec2 onSquare(vec2 d) {
    // Scaling by the larger component puts the point on an edge: (0.5, 0.25) becomes (1, 0.5). d
    // must not be zero.
    return d / std::max(std::abs(d.x), std::abs(d.y));
}

// Builds a fan from the centre along the square's outline: the start point, the corners the sweep
// passes, then the end point. For amount 0.25, origin 0, clockwise, the sweep is π/2 and only the
// corner at π/4 lies inside it, so the outline is (0, -1), (-1, -1), (-1, 0): two triangles
// covering the lower-left quarter.
void addRadial(DrawList& list, const Texture* texture, const glm::mat3& m, const Frame& f,
               float amount, int origin, bool cw, Rgba8 color) {
    // Worked in the unit square so that equal fill amounts cover equal shares of any rectangle.
    static const vec2 starts[4] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
    const vec2 start = starts[std::clamp(origin, 0, 3)];
    const float sweep = amount * Tau;
    // Swapping the arguments measures the angle the other way round, so corner angles grow along
    // the sweep in both directions.
    auto angleOf = [&](vec2 p) { return cw ? clockwise(start, p) : clockwise(p, start); };
    auto direction = [&](float a) {
        float c = std::cos(a), s = std::sin(a);
        // Rotate `start` by a, clockwise or counter-clockwise.
        return cw ? vec2(start.x * c + start.y * s, -start.x * s + start.y * c)
                  : vec2(start.x * c - start.y * s, start.x * s + start.y * c);
    };
    struct Corner {
        float angle;
        vec2 p;
    };
    Corner corners[4] = {{0, {-1, -1}}, {0, {1, -1}}, {0, {1, 1}}, {0, {-1, 1}}};
    for (auto& c : corners)
        c.angle = angleOf(c.p);
    // Which corner comes first depends on origin and direction; unsorted, the fan's triangles
    // would overlap.
    std::sort(std::begin(corners), std::end(corners),
              [](const Corner& a, const Corner& b) { return a.angle < b.angle; });

    // At most six entries are used: start, four corners and end. With the centre that makes up to
    // 7 vertices and 15 indices, within the arrays below.
    vec2 fan[7];
    int n = 0;
    fan[n++] = onSquare(start);
    for (auto& c : corners)
        if (c.angle > 0 && c.angle < sweep) fan[n++] = c.p;
    fan[n++] = onSquare(direction(sweep));

    // Position and uv share the same t, so the fan cuts a piece out of the sprite without
    // distorting it.
    auto toVertex = [&](vec2 unit) {
        vec2 t = (unit + 1.0f) * 0.5f;
        vec2 local = f.rect.min() + t * f.rect.size();
        vec2 uv = f.uv.min() + t * f.uv.size();
        return DrawVertex{detail::apply(m, local), uv, color};
    };
    DrawVertex vertices[8];
    vertices[0] = toVertex(vec2(0));
    for (int i = 0; i < n; ++i)
        vertices[i + 1] = toVertex(fan[i]);
    // Vertex 0 is the centre, and each neighbouring pair of outline points closes one triangle
    // with it, so n points give n - 1 triangles.
    std::uint32_t indices[18];
    int k = 0;
    for (int i = 1; i < n; ++i) {
        indices[k++] = 0;
        indices[k++] = static_cast<std::uint32_t>(i);
        indices[k++] = static_cast<std::uint32_t>(i + 1);
    }
    list.addTriangles(texture, std::span(vertices, static_cast<std::size_t>(n + 1)),
                      std::span(indices, static_cast<std::size_t>(k)));
}

// Both border vectors are ordered left, bottom, right, top; borderUnits is in the rectangle's
// units, borderUv in texture coordinates.
void addSliced(DrawList& list, const Texture* texture, const glm::mat3& m, const Frame& f,
               vec4 borderUnits, vec4 borderUv, Rgba8 color) {
    // Shrink the borders evenly when the rectangle is smaller than both together.
    float sx = borderUnits.x + borderUnits.z, sy = borderUnits.y + borderUnits.w;
    // Borders of 30 and 10 in a width of 20 are halved to 15 and 5, leaving the centre column
    // empty. The uv borders keep their size, so the border art is squeezed rather than cut.
    if (sx > f.rect.width && sx > 0)
        borderUnits.x *= f.rect.width / sx, borderUnits.z *= f.rect.width / sx;
    if (sy > f.rect.height && sy > 0)
        borderUnits.y *= f.rect.height / sy, borderUnits.w *= f.rect.height / sy;
    const float xs[4] = {f.rect.x, f.rect.x + borderUnits.x, f.rect.xMax() - borderUnits.z,
                         f.rect.xMax()};
    const float ys[4] = {f.rect.y, f.rect.y + borderUnits.y, f.rect.yMax() - borderUnits.w,
                         f.rect.yMax()};
    const float us[4] = {f.uv.x, f.uv.x + borderUv.x, f.uv.xMax() - borderUv.z, f.uv.xMax()};
    const float vs[4] = {f.uv.y, f.uv.y + borderUv.y, f.uv.yMax() - borderUv.w, f.uv.yMax()};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            addRect(list, texture, m, Rect{xs[i], ys[j], xs[i + 1] - xs[i], ys[j + 1] - ys[j]},
                    Rect{us[i], vs[j], us[i + 1] - us[i], vs[j + 1] - vs[j]}, color);
}

} // namespace

void Image::setFillAmount(float amount) {
    _fillAmount = std::clamp(amount, 0.0f, 1.0f);
}

void Image::populate(DrawList& list, const detail::UiNode& node) {
    const Rgba8 color = toColor32(drawColor());
    if (color.a == 0) return;
    const Texture* texture = _sprite ? _sprite->texture().get() : nullptr;
    Frame f{node.rect, _sprite ? _sprite->uvRect() : Rect{0, 0, 1, 1}};

    // Sliced images are left out because their borders already absorb the stretching. A square
    // sprite in a 200 x 100 rectangle is reduced to 100 x 100 and centred, with 50 free on the
    // left and right.
    if (_preserveAspect && _sprite && _mode != ImageMode::Sliced && _sprite->rect().height > 0) {
        const float aspect = _sprite->rect().width / _sprite->rect().height;
        vec2 size = f.rect.size();
        if (size.x / std::max(size.y, 1e-6f) > aspect)
            size.x = size.y * aspect;
        else
            size.y = size.x / aspect;
        vec2 lo = f.rect.center() - size * 0.5f;
        f.rect = {lo.x, lo.y, size.x, size.y};
    }

    switch (_mode) {
    case ImageMode::Simple:
        addRect(list, texture, node.toScreen, f.rect, f.uv, color);
        return;
    case ImageMode::Sliced: {
        if (!_sprite) {
            addRect(list, texture, node.toScreen, f.rect, f.uv, color);
            return;
        }
        const vec4 b = _sprite->border();
        // At 100 pixels per unit and a multiplier of 1, a border pixel is one unit; at 200 pixels
        // per unit a 20 pixel border is drawn 10 units wide.
        const float unitsPerPixel = 100.0f / _sprite->pixelsPerUnit() / _pixelsPerUnitMultiplier;
        // Border uvs are divided by the whole texture's size, not the sprite's, because they are
        // offsets inside the sprite's uvRect: 16 pixels of a 256 pixel texture are 0.0625.
        const float tw = static_cast<float>(_sprite->texture()->width());
        const float th = static_cast<float>(_sprite->texture()->height());
        addSliced(list, texture, node.toScreen, f, b * unitsPerPixel,
                  vec4(b.x / tw, b.y / th, b.z / tw, b.w / th), color);
        return;
    }
    case ImageMode::Filled:
        break;
    }

    if (_fillAmount <= 0) return;
    // A full fill is the plain quad; as a radial sweep its end would fall back onto its start.
    if (_fillAmount >= 1) {
        addRect(list, texture, node.toScreen, f.rect, f.uv, color);
        return;
    }
    switch (_fillStyle) {
    case FillStyle::Horizontal:
    case FillStyle::Vertical: {
        const int axis = _fillStyle == FillStyle::Horizontal ? 0 : 1;
        Rect r = f.rect, uv = f.uv;
        float* pos = axis == 0 ? &r.x : &r.y;
        float* len = axis == 0 ? &r.width : &r.height;
        float* upos = axis == 0 ? &uv.x : &uv.y;
        float* ulen = axis == 0 ? &uv.width : &uv.height;
        // The shift needs the full length, so it comes before the scaling. With amount 0.25 and
        // width 200 the piece starts at 150 and is 50 wide, showing the uv range's last quarter.
        // Origins other than 1 keep the near side.
        if (_fillOrigin == 1) { // from the far side
            *pos += *len * (1 - _fillAmount);
            *upos += *ulen * (1 - _fillAmount);
        }
        *len *= _fillAmount;
        *ulen *= _fillAmount;
        addRect(list, texture, node.toScreen, r, uv, color);
        return;
    }
    case FillStyle::Radial360:
        addRadial(list, texture, node.toScreen, f, _fillAmount, _fillOrigin, _fillClockwise, color);
        return;
    }
}

} // namespace engine
