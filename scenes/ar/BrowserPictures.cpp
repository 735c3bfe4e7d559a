/*
 * Draws the ocean zone and creature pictures in memory, pixel by pixel, so no image files are
 * needed. Every shape is a function giving a signed distance in pixels, negative inside; min of
 * two such distances joins shapes and max keeps their overlap. Canvas::paint turns the distance
 * into coverage and blends a colour over what is there, so the order of the calls is the order
 * from back to front. Both public functions fill a vertical gradient first, paint on it, and copy
 * the result into a texture at the end.
 */
#include "scenes/ar/BrowserPictures.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace varnelar::scenes::pictures {

namespace {

using engine::Color;

// The result's alpha is fixed at 1, which keeps the canvas opaque. A colour's own alpha is ignored
// here, so the caller has to work it into t, as paint does.
Color mix(Color a, Color b, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, 1};
}
// Coverage of a shape whose signed distance (negative inside) is d pixels: one pixel of blur.
float cover(float d) {
    // Half a pixel inside the edge gives 1, the edge itself 0.5, and half a pixel outside 0.
    return std::clamp(0.5f - d, 0.0f, 1.0f);
}
// Turns the point into the ellipse's own axes, where k is 0 at the centre and 1 on the outline,
// then scales by the smaller radius. The result is exact for a circle and otherwise too small
// outside: with radii 88 and 46, a point 176 along the long axis has k = 2 and gives 46, though it
// is 88 away. Both radii must be above zero.
float ellipse(float x, float y, float cx, float cy, float rx, float ry, float angle = 0) {
    const float c = std::cos(angle), s = std::sin(angle);
    const float u = (x - cx) * c + (y - cy) * s, v = -(x - cx) * s + (y - cy) * c;
    const float k = std::sqrt((u * u) / (rx * rx) + (v * v) / (ry * ry));
    return (k - 1) * std::min(rx, ry);
}
// Takes the largest of the signed distances to the three edge lines, so a point is inside only
// when it is on the inner side of all of them. The corners must be distinct, since each edge is
// divided by its length.
float triangle(float x, float y, float ax, float ay, float bx, float by, float cx, float cy) {
    auto edge = [&](float px, float py, float qx, float qy) {
        const float ex = qx - px, ey = qy - py, len = std::hypot(ex, ey);
        return ((x - px) * ey - (y - py) * ex) / len;
    };
    // The cross product tells which way round the corners run; flipping the sign lets callers list
    // them in either order.
    const float sign = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax) > 0 ? 1.0f : -1.0f;
    return std::max(
        {sign * edge(ax, ay, bx, by), sign * edge(bx, by, cx, cy), sign * edge(cx, cy, ax, ay)});
}

// Pixels are stored row by row, x fastest, with row 0 at the bottom of the picture, so larger y is
// higher up in all the drawing code.
struct Canvas {
    int w, h;
    std::vector<Color> px;
    Canvas(int width, int height) : w(width), h(height), px(std::size_t(width) * height) {}
    // Blocks of 8 × 8 pixels whose centre lies well outside the shape are skipped: the shapes'
    // distances never overstate how far a pixel is, so a block that far out holds none of it.
    template <class F> void paint(Color colour, F distance) {
        constexpr int B = 8;
        // Comes to about 9.5. A pixel's centre is at most about 5 from the block's centre, so a
        // distance that changes by no more than one per pixel is still above 0.5, where coverage
        // is zero. Shapes with a much steeper distance need a larger limit.
        constexpr float Far = 1.5f * B * 0.71f + 1;
        for (int by = 0; by < h; by += B)
            for (int bx = 0; bx < w; bx += B) {
                if (distance(bx + B / 2.0f, by + B / 2.0f) > Far) continue;
                // The limits cut off blocks that run past the canvas: with a height of 276 the
                // last row of blocks has only 4 pixel rows.
                for (int y = by; y < std::min(h, by + B); ++y)
                    for (int x = bx; x < std::min(w, bx + B); ++x) {
                        const float a = cover(distance(x + 0.5f, y + 0.5f));
                        if (a > 0) {
                            auto& p = px[std::size_t(y) * w + x];
                            // Coverage and opacity multiply: a pixel half covered by a colour of
                            // alpha 0.5 moves a quarter of the way to it.
                            p = mix(p, colour, a * colour.a);
                        }
                    }
            }
    }
    std::shared_ptr<engine::Texture> texture() const {
        auto t = engine::Texture::create(w, h, engine::PixelFormat::RGBA32, false);
        t->setPixels(px);
        // Clamping keeps filtering at the border from mixing in colour from the opposite edge.
        t->setWrapMode(engine::Wrap::Clamp);
        t->apply();
        return t;
    }
};

// A small fish facing right at (cx, cy), `size` pixels long.
void fish(Canvas& c, float cx, float cy, float size, Color body, float tilt = 0) {
    // Body and tail are joined with min and painted in one call, so their overlap is not blended
    // twice. The tilt turns only the body while the tail stays level, so it suits small angles;
    // the sunlit school keeps within 0.1 radian either way.
    c.paint(body, [&](float x, float y) {
        return std::min(ellipse(x, y, cx, cy, size * 0.36f, size * 0.16f, tilt),
                        triangle(x, y, cx - size * 0.28f, cy, cx - size * 0.5f, cy + size * 0.16f,
                                 cx - size * 0.5f, cy - size * 0.16f));
    });
}

} // namespace

// The zone must be 0 to 3: it indexes both colour tables unchecked, and the last one is handled by
// the default branch.
std::shared_ptr<engine::Texture> oceanZone(int zone) {
    constexpr int W = 216, H = 276;
    Canvas c(W, H);
    // The seed depends on the zone alone, so a picture comes out the same on each call. Adding or
    // reordering draws changes everything placed after them.
    std::mt19937 rng(40 + unsigned(zone));
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const Color tops[] = {{0.45f, 0.80f, 0.92f, 1},
                          {0.10f, 0.32f, 0.52f, 1},
                          {0.02f, 0.06f, 0.16f, 1},
                          {0.01f, 0.02f, 0.05f, 1}};
    const Color bottoms[] = {{0.10f, 0.45f, 0.62f, 1},
                             {0.04f, 0.14f, 0.30f, 1},
                             {0.01f, 0.03f, 0.09f, 1},
                             {0.0f, 0.0f, 0.02f, 1}};
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            c.px[std::size_t(y) * W + x] = mix(bottoms[zone], tops[zone], float(y) / H);
    switch (zone) {
    case 0: { // sunlight: shafts from the surface, a school of bright fish
        for (int k = 0; k < 5; ++k) {
            const float x0 = W * (0.1f + 0.2f * k + 0.05f * unit(rng));
            c.paint({1, 1, 0.9f, 0.18f}, [&](float x, float y) {
                // Each shaft is 16 wide at the surface and narrows to a point 40 to the left at
                // the bottom; the low alpha lets shafts brighten each other where they cross.
                return triangle(x, y, x0 - 8, float(H), x0 + 8, float(H), x0 - 40, 0);
            });
        }
        for (int i = 0; i < 9; ++i) {
            // One draw a statement, in the order x86-64 builds drew them as call arguments (the
            // compiler picks that order, and it differs between machines).
            const float tilt = unit(rng);
            const float size = unit(rng);
            const float y = unit(rng);
            const float x = unit(rng);
            fish(c, W * (0.2f + 0.6f * x), H * (0.3f + 0.35f * y), 22 + 10 * size,
                 {0.98f, 0.70f, 0.25f, 1}, 0.2f * (tilt - 0.5f));
        }
        break;
    }
    case 1: { // twilight: a jellyfish and a few silver fish
        const float jx = W * 0.62f, jy = H * 0.62f;
        c.paint({0.80f, 0.55f, 0.90f, 0.85f}, [&](float x, float y) {
            // The second term is negative above jy - 4, so max cuts the ellipse flat there and
            // leaves the dome of the bell.
            return std::max(ellipse(x, y, jx, jy, 34, 26), jy - 4 - y);
        });
        for (int t = 0; t < 5; ++t) {
            const float tx = jx - 24 + 12 * t;
            c.paint({0.80f, 0.55f, 0.90f, 0.6f}, [&](float x, float y) {
                // The index t shifts the phase, so the five tentacles do not sway alike. Each is 3
                // wide and hangs from the bell's flat edge at jy - 4 down to jy - 90.
                const float wave = 4 * std::sin((jy - y) * 0.12f + float(t));
                return std::max(std::fabs(x - tx - wave) - 1.5f,
                                std::max(y - (jy - 4), (jy - 90) - y));
            });
        }
        for (int i = 0; i < 4; ++i) {
            const float y = unit(rng);
            const float x = unit(rng);
            fish(c, W * (0.15f + 0.35f * x), H * (0.2f + 0.3f * y), 26, {0.70f, 0.78f, 0.85f, 1});
        }
        break;
    }
    case 2: { // midnight: an angler's lure and glowing dots
        for (int i = 0; i < 40; ++i) {
            // Declarators are evaluated in order, so x, y and radius take their draws in a fixed
            // sequence, which arguments of a single call would not guarantee.
            const float x0 = W * unit(rng), y0 = H * unit(rng), r = 1 + 1.5f * unit(rng);
            c.paint({0.4f, 0.9f, 1, 0.8f},
                    [&](float x, float y) { return std::hypot(x - x0, y - y0) - r; });
        }
        const float ax = W * 0.45f, ay = H * 0.45f;
        // Painted after the dots, so the dark body hides those behind it.
        c.paint({0.08f, 0.08f, 0.12f, 1},
                [&](float x, float y) { return ellipse(x, y, ax, ay, 46, 34); });
        c.paint({0.08f, 0.08f, 0.12f, 1}, [&](float x, float y) {
            return triangle(x, y, ax - 40, ay, ax - 70, ay + 22, ax - 70, ay - 22);
        });
        c.paint({1, 0.95f, 0.6f, 1},
                [&](float x, float y) { return std::hypot(x - (ax + 52), y - (ay + 44)) - 6; });
        c.paint({1, 0.95f, 0.6f, 0.25f},
                [&](float x, float y) { return std::hypot(x - (ax + 52), y - (ay + 44)) - 18; });
        c.paint({0.9f, 0.9f, 0.95f, 1}, [&](float x, float y) {
            return triangle(x, y, ax + 30, ay - 6, ax + 46, ay - 6, ax + 38, ay + 4);
        });
        break;
    }
    default: { // abyss: the floor, a vent with its plume, tube worms
        c.paint({0.12f, 0.10f, 0.09f, 1}, [&](float x, float y) {
            // Everything below the curve counts as inside. The two waves keep the floor's height
            // between 22 and 46.
            return y - (34 + 8 * std::sin(x * 0.05f) + 4 * std::sin(x * 0.17f));
        });
        const float vx = W * 0.6f;
        c.paint({0.18f, 0.15f, 0.13f, 1}, [&](float x, float y) {
            return triangle(x, y, vx - 30, 30, vx + 30, 30, vx, 110);
        });
        for (int i = 0; i < 26; ++i) {
            const float px = vx + 18 * (unit(rng) - 0.5f), py = 112 + 120 * unit(rng);
            // Puffs widen as they rise, from a radius of about 5 at y 112 to about 15 at y 232.
            const float r = 5 + 10 * (py - 110) / 120;
            c.paint({0.35f, 0.33f, 0.32f, 0.35f},
                    [&](float x, float y) { return std::hypot(x - px, y - py) - r; });
        }
        for (int i = 0; i < 6; ++i) {
            const float tx = W * 0.15f + 9.0f * i, top = 60 + 22 * unit(rng);
            c.paint({0.9f, 0.9f, 0.85f, 1}, [&](float x, float y) {
                // The tube is 5 wide and runs from y 36 to a random top between 60 and 82; the red
                // disc painted next covers its upper end.
                return std::max(std::fabs(x - tx) - 2.5f, std::max(y - top, 36 - y));
            });
            c.paint({0.9f, 0.15f, 0.15f, 1},
                    [&](float x, float y) { return std::hypot(x - tx, y - top - 3) - 5; });
        }
        break;
    }
    }
    return c.texture();
}

// ReefFish gets the first branch and any other value the second, so a new creature needs a branch
// of its own. Backdrop and bubbles are shared by both.
std::shared_ptr<engine::Texture> creature(Creature which) {
    constexpr int W = 350, H = 260;
    Canvas c(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            c.px[std::size_t(y) * W + x] =
                mix({0.05f, 0.30f, 0.45f, 1}, {0.35f, 0.70f, 0.85f, 1}, float(y) / H);
    // Sand and a coral behind.
    c.paint({0.85f, 0.76f, 0.55f, 1},
            [&](float x, float y) { return y - (30 + 6 * std::sin(x * 0.04f)); });
    for (int b = 0; b < 5; ++b)
        c.paint({0.95f, 0.45f, 0.55f, 1}, [&](float x, float y) {
            // The sine bends each branch with height, and b shifts the bend so that neighbours
            // differ. The branches start at y 20, below the lowest point of the sand's top at 24,
            // so no gap shows at their feet.
            const float bx = 40 + 14.0f * b + 6 * std::sin(y * 0.08f + float(b));
            return std::max(std::fabs(x - bx) - 4, std::max(y - (80 + 10.0f * (b % 3)), 20 - y));
        });
    const float cx = W * 0.55f, cy = H * 0.55f;
    if (which == Creature::ReefFish) {
        const Color orange{0.98f, 0.50f, 0.15f, 1}, white{0.97f, 0.97f, 0.97f, 1};
        c.paint(orange, [&](float x, float y) {
            return std::min(ellipse(x, y, cx, cy, 88, 46),
                            triangle(x, y, cx - 70, cy, cx - 128, cy + 44, cx - 128, cy - 44));
        });
        for (float sx : {cx + 36, cx - 18, cx - 66})
            c.paint(white, [&](float x, float y) {
                // Bands 16 wide, clipped by max to the same ellipse as the body, so they end at
                // its outline.
                return std::max(std::fabs(x - sx) - 8, ellipse(x, y, cx, cy, 88, 46));
            });
        c.paint(orange, [&](float x, float y) {
            return triangle(x, y, cx - 20, cy + 40, cx + 30, cy + 40, cx - 30, cy + 72);
        });
        c.paint({0.05f, 0.05f, 0.05f, 1},
                [&](float x, float y) { return std::hypot(x - (cx + 58), y - (cy + 10)) - 7; });
    } else {
        const Color shell{0.35f, 0.45f, 0.20f, 1}, skin{0.55f, 0.65f, 0.40f, 1};
        // The two values of s mirror the flippers about the body's middle line, turning their
        // angles as well. They are painted before the shell, which then covers their inner ends.
        for (float s : {-1.0f, 1.0f}) {
            c.paint(skin, [&](float x, float y) {
                return ellipse(x, y, cx + 30, cy + s * 52, 52, 14, s * 0.6f);
            });
            c.paint(skin, [&](float x, float y) {
                return ellipse(x, y, cx - 70, cy + s * 36, 26, 10, -s * 0.5f);
            });
        }
        c.paint(skin, [&](float x, float y) { return ellipse(x, y, cx + 100, cy + 6, 28, 20); });
        c.paint(shell, [&](float x, float y) { return ellipse(x, y, cx, cy, 92, 56); });
        // The scutes: a ring of plates drawn as darker seams.
        c.paint({0.22f, 0.28f, 0.12f, 1}, [&](float x, float y) {
            const float inside = ellipse(x, y, cx, cy, 92, 56);
            // The absolute value turns the inner ellipse into a seam along its outline, reaching 2
            // to either side by the ellipse's own measure.
            const float ring = std::fabs(ellipse(x, y, cx, cy, 52, 30)) - 2;
            const float a = std::atan2((y - cy) / 56, (x - cx) / 92);
            // The sine of three times the angle is zero at six angles, which places six spokes.
            // Below, 99 switches them off inside the inner ellipse, and max with the shell's
            // distance keeps the seams on the shell.
            const float spoke = std::fabs(std::sin(a * 3)) * 40 - 2;
            return std::max(inside, std::min(ring, ellipse(x, y, cx, cy, 52, 30) > 0 ? spoke : 99));
        });
        c.paint({0.05f, 0.05f, 0.05f, 1},
                [&](float x, float y) { return std::hypot(x - (cx + 110), y - (cy + 12)) - 4; });
    }
    // A few bubbles.
    for (int i = 0; i < 6; ++i)
        c.paint({1, 1, 1, 0.5f}, [&](float x, float y) {
            // The distance from a circle's line, less 0.8, leaves a ring 1.6 wide instead of a
            // disc. Radii grow from 3 to 6 as the bubbles climb from y 150 to 240.
            return std::fabs(
                       std::hypot(x - (W * 0.85f + 6 * std::sin(float(i))), y - (150.0f + 18 * i)) -
                       (3 + 0.6f * i)) -
                   0.8f;
        });
    return c.texture();
}

} // namespace varnelar::scenes::pictures
