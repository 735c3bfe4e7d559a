/*
 * Draws marker pictures and small textures with OpenCV and returns them as encoded PNG or JPEG
 * bytes. markerJpeg paints in layers: a noisy colour field, scattered shapes, one theme, more
 * shapes, the title with its corner bracket, and a last pass of grain. One cv::RNG is handed by
 * reference through all the layers, so an added, removed or reordered draw changes everything
 * painted after it. The texture functions each stand alone, although scalesPng and scalesNormalPng
 * share a grid and belong together. Colours are in OpenCV's blue, green, red order until encode
 * swaps them for the writer.
 */
#include "tools/detail/MarkerArt.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <stb_image_write.h>

#include <cmath>
#include <stdexcept>
#include <string>

namespace tools::detail {
namespace {

constexpr double kPi = 3.14159265358979;

// A seed must give the same art on every machine, so every random number is drawn in a statement
// of its own: the compiler picks the order of a call's arguments (GCC takes the last first on
// x86-64, the first first on AArch64). The order below is the x86-64 one, in which the sample
// content was made.
cv::Scalar randomColor(cv::RNG& rng, int lo = 0, int hi = 256) {
    // The upper bound is exclusive, so the default range gives 0 to 255.
    const int v2 = rng.uniform(lo, hi);
    const int v1 = rng.uniform(lo, hi);
    const int v0 = rng.uniform(lo, hi);
    return cv::Scalar(v0, v1, v2);
}

// Each pair is one channel's range, blue, green, red, with the upper end excluded.
cv::Scalar randomColor(cv::RNG& rng, cv::Vec2i c0, cv::Vec2i c1, cv::Vec2i c2) {
    const int v2 = rng.uniform(c2[0], c2[1]);
    const int v1 = rng.uniform(c1[0], c1[1]);
    const int v0 = rng.uniform(c0[0], c0[1]);
    return cv::Scalar(v0, v1, v2);
}

// y before x, as `cv::Point p(rng.uniform(..), rng.uniform(..))` drew them.
cv::Point randomPoint(cv::RNG& rng, int xLo, int xHi, int yLo, int yHi) {
    const int y = rng.uniform(yLo, yHi);
    const int x = rng.uniform(xLo, xHi);
    return {x, y};
}

void addGrain(cv::Mat& img, cv::RNG& rng, double sigma) {
    // Signed 16-bit, because half of the noise is negative and sums can pass 255. Converting back
    // clamps: 250 + 10 ends as 255 instead of wrapping to 4.
    cv::Mat grain(img.size(), CV_16SC3);
    rng.fill(grain, cv::RNG::NORMAL, 0, sigma);
    cv::Mat mixed;
    img.convertTo(mixed, CV_16SC3);
    mixed += grain;
    mixed.convertTo(img, CV_8UC3);
}

// Smooth colour field plus fine grain: no area of the picture is flat.
cv::Mat background(cv::RNG& rng, int width, int height) {
    // 144 random colours stretched over the whole picture: at a width of 600 each one covers about
    // 50 pixels, and cubic interpolation blends them.
    cv::Mat coarse(12, 12, CV_8UC3);
    rng.fill(coarse, cv::RNG::UNIFORM, 40, 220);
    cv::Mat out;
    cv::resize(coarse, out, cv::Size(width, height), 0, 0, cv::INTER_CUBIC);
    addGrain(out, rng, 22);
    return out;
}

void scatterShapes(cv::Mat& img, cv::RNG& rng, int count) {
    for (int i = 0; i < count; ++i) {
        const cv::Point c = randomPoint(rng, 0, img.cols, 0, img.rows);
        int size = rng.uniform(4, std::max(8, img.cols / 14));
        cv::Scalar color = randomColor(rng);
        // One shape in three is filled. cv::FILLED is negative, which the ellipse case below tests
        // for.
        int thickness = rng.uniform(0, 3) == 0 ? cv::FILLED : rng.uniform(1, 4);
        // At a width of 800 an outline can reach size 56, but a filled shape stops at 20.
        if (thickness == cv::FILLED) size = std::min(size, img.cols / 40); // no big flat blots
        switch (rng.uniform(0, 4)) {
        case 0:
            cv::circle(img, c, size, color, thickness, cv::LINE_AA);
            break;
        case 1:
            // The bound size + 5 keeps the range from being empty even when the cap above has made
            // `size` smaller than 4.
            cv::rectangle(img, c, c + cv::Point(size, rng.uniform(4, size + 5)), color, thickness);
            break;
        case 2: {
            const int end = rng.uniform(90, 360);
            const int angle = rng.uniform(0, 180);
            cv::ellipse(img, c, cv::Size(size, size / 2 + 2), angle, 0, end, color,
                        thickness < 0 ? 2 : thickness, cv::LINE_AA);
            break;
        }
        default: {
            // Polygons are always outlines: they draw a thickness of their own and ignore the one
            // chosen above.
            std::vector<cv::Point> poly;
            int n = rng.uniform(3, 7);
            for (int k = 0; k < n; ++k)
                poly.push_back(c + randomPoint(rng, -size, size, -size, size));
            cv::polylines(img, poly, true, color, rng.uniform(1, 3), cv::LINE_AA);
        }
        }
    }
}

void tileGrid(cv::Mat& img, cv::RNG& rng) {
    int cells = 8;
    // Whole pixels only: a width of 602 gives cells of 75, and the last 2 columns keep the earlier
    // picture.
    int cw = img.cols / cells, ch = img.rows / cells;
    for (int gy = 0; gy < cells; ++gy) {
        for (int gx = 0; gx < cells; ++gx) {
            cv::Rect cell(gx * cw, gy * ch, cw, ch);
            // A view into `img`, not a copy: drawing on it changes the picture, uses coordinates
            // of the cell and is clipped at its edges.
            cv::Mat roi = img(cell);
            // Declarators are evaluated from left to right, so `a` is drawn before `b`. Both are
            // taken even for cells that use one or neither, which keeps the draws ahead of the
            // switch the same.
            cv::Scalar a = randomColor(rng), b = randomColor(rng);
            switch (rng.uniform(0, 5)) {
            case 0: // stripes at a random angle
                // Starts one cell width to the left so that slanted lines also reach the left
                // part. The random step makes k odd or even, which picks the colour.
                for (int k = -cw; k < cw * 2; k += rng.uniform(5, 12)) {
                    double angle = rng.uniform(0.0, kPi);
                    cv::Point p(k, 0), q(k + int(std::cos(angle) * ch * 2), ch);
                    // The cosine lets the lower end lean up to twice the cell height to either
                    // side.
                    cv::line(roi, p, q, k % 2 ? a : b, rng.uniform(1, 4), cv::LINE_AA);
                }
                break;
            case 1: { // checker of a random pitch
                int step = rng.uniform(6, 16);
                // x and y are multiples of `step`, so this tests whether column plus row is odd:
                // step 10, x 10, y 20 gives 3, painted. The other squares show the picture
                // beneath.
                for (int y = 0; y < ch; y += step)
                    for (int x = 0; x < cw; x += step)
                        if (((x + y) / step) % 2)
                            cv::rectangle(roi, {x, y, step, step}, a, cv::FILLED);
                break;
            }
            case 2: { // off-centre rings
                const cv::Point c = randomPoint(rng, 0, cw, 0, ch);
                // Rings run from radius 4 to nearly the cell width, so those around an off-centre
                // point run past the edges and are clipped.
                for (int r = 4; r < cw; r += rng.uniform(4, 9))
                    cv::circle(roi, c, r, r % 2 ? a : b, 2, cv::LINE_AA);
                break;
            }
            case 3: // dots
                for (int k = 0; k < 40; ++k) {
                    const cv::Scalar color = randomColor(rng);
                    const int radius = rng.uniform(1, 5);
                    const int x = rng.uniform(0, cw);
                    const int y = rng.uniform(0, ch);
                    cv::circle(roi, {x, y}, radius, color, cv::FILLED, cv::LINE_AA);
                }
                break;
            default: { // a letter
                std::string glyph(1, char('A' + rng.uniform(0, 26)));
                cv::putText(roi, glyph, {cw / 6, ch * 5 / 6}, cv::FONT_HERSHEY_DUPLEX, ch / 34.0, a,
                            3, cv::LINE_AA);
            }
            }
            // Drawn last and on `img`, so the frame covers the cell's content and is not clipped
            // to the cell.
            cv::rectangle(img, cell, cv::Scalar(20, 20, 20), 2);
        }
    }
}

void waves(cv::Mat& img, cv::RNG& rng) {
    for (int i = 0; i < 36; ++i) {
        double amplitude = rng.uniform(6.0, img.rows / 10.0);
        double period = rng.uniform(img.cols / 9.0, img.cols / 2.0);
        double phase = rng.uniform(0.0, 2 * kPi);
        int base = rng.uniform(0, img.rows);
        std::vector<cv::Point> line;
        // The last factor grows from 0.5 at the left edge to 1.5 at the right: an amplitude of 40
        // swings by 20 and then by 60, so a wave does not match its mirror image.
        for (int x = 0; x <= img.cols; x += 6)
            line.emplace_back(x, base + int(amplitude * std::sin(x / period * 2 * kPi + phase) *
                                            (0.5 + double(x) / img.cols)));
        // Taken before the colour in the next call; swapping the two would change the art of every
        // seed.
        const int thickness = rng.uniform(1, 6);
        cv::polylines(img, line, false, randomColor(rng), thickness, cv::LINE_AA);
    }
    for (int i = 0; i < 24; ++i) { // fish outlines swimming right
        const cv::Point c = randomPoint(rng, 0, img.cols, 0, img.rows);
        int s = rng.uniform(12, 40);
        cv::Scalar color = randomColor(rng);
        cv::ellipse(img, c, {s, s / 2}, 0, 0, 360, color, cv::FILLED, cv::LINE_AA);
        // The triangle's tip touches the left end of the body and it widens to the left; the eye
        // goes to the right and, since y grows downwards, a little above the middle.
        std::vector<cv::Point> tail = {c - cv::Point(s, 0), c - cv::Point(s * 2, s / 2),
                                       c - cv::Point(s * 2, -s / 2)};
        cv::fillConvexPoly(img, tail, color, cv::LINE_AA);
        cv::circle(img, c + cv::Point(s / 2, -s / 8), 3, cv::Scalar(10, 10, 10), cv::FILLED);
    }
}

void orbits(cv::Mat& img, cv::RNG& rng) {
    // Away from the middle: in an 800 by 600 picture the centre is at (300, 333), and a mirrored
    // page would have it at x = 500.
    cv::Point centre(img.cols * 3 / 8, img.rows * 5 / 9);
    // Ring spacing is 14 to 39 pixels, drawn anew after each ring, so the number of rings varies
    // with the seed.
    for (int r = 20; r < img.cols; r += rng.uniform(14, 40)) {
        cv::Size axes(r, int(r * rng.uniform(0.45, 0.9)));
        double tilt = rng.uniform(-25.0, 25.0);
        const int thickness = rng.uniform(1, 4);
        cv::ellipse(img, centre, axes, tilt, 0, 360, randomColor(rng), thickness, cv::LINE_AA);
        double a = rng.uniform(0.0, 2 * kPi);
        cv::Point planet =
            centre + cv::Point(int(axes.width * std::cos(a)), int(axes.height * std::sin(a)));
        int pr = rng.uniform(5, 22);
        cv::circle(img, planet, pr, randomColor(rng), cv::FILLED, cv::LINE_AA);
        cv::circle(img, planet, pr + 3, randomColor(rng), 2, cv::LINE_AA);
    }
    // Thin rays from the shared centre, with each channel at 150 or more so that they stay light
    // against the rings.
    for (int i = 0; i < 60; ++i) {
        double a = rng.uniform(0.0, 2 * kPi);
        int len = rng.uniform(img.cols / 8, img.cols / 2);
        cv::line(img, centre, centre + cv::Point(int(len * std::cos(a)), int(len * std::sin(a))),
                 randomColor(rng, 150, 256), 1, cv::LINE_AA);
    }
}

void cards(cv::Mat& img, cv::RNG& rng) {
    // Later cards cover earlier ones, since each is painted over the picture as it stands.
    for (int i = 0; i < 26; ++i) {
        const int angle = rng.uniform(0, 180);
        const int w = rng.uniform(60, 170);
        const int h = rng.uniform(90, 220);
        const int x = rng.uniform(0, img.cols);
        const int y = rng.uniform(0, img.rows);
        cv::RotatedRect card({float(x), float(y)}, {float(w), float(h)}, float(angle));
        cv::Point2f corners[4];
        card.points(corners);
        std::vector<cv::Point> poly(corners, corners + 4);
        // Each card gets its own hatching so that no card face is flat.
        cv::Mat face = img.clone();
        // The card is painted on a copy because its hatching fills the whole upright box around
        // it; the mask further down brings back only what lies inside the card.
        cv::fillConvexPoly(face, poly, randomColor(rng), cv::LINE_AA);
        cv::Rect box = card.boundingRect();
        cv::Scalar ink = randomColor(rng);
        int step = rng.uniform(5, 11);
        // Lines at 45 degrees. Starting a full box height to the left lets them reach the lower
        // left corner. An odd step alternates thickness 1 and 2, an even one keeps one thickness;
        // abs is needed because k % 2 is -1 for negative odd k.
        for (int k = -box.height; k < box.width; k += step)
            cv::line(face, box.tl() + cv::Point(k, 0),
                     box.tl() + cv::Point(k + box.height, box.height), ink, 1 + std::abs(k % 2),
                     cv::LINE_AA);
        cv::Mat mask = cv::Mat::zeros(img.size(), CV_8U);
        cv::fillConvexPoly(mask, poly, cv::Scalar(255));
        face.copyTo(img, mask);
        cv::polylines(img, poly, true, cv::Scalar(15, 15, 15), 3, cv::LINE_AA);
        std::string label;
        for (int k = 0; k < 3; ++k)
            label += char('A' + rng.uniform(0, 26));
        const cv::Scalar color = randomColor(rng);
        const double scale = rng.uniform(0.6, 1.4);
        cv::putText(img, label, card.center, cv::FONT_HERSHEY_SIMPLEX, scale, color, 2,
                    cv::LINE_AA);
    }
}

// The writer may hand over its output in several pieces, so each call appends; `context` is the
// vector that encode passes in.
void appendBytes(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<unsigned char>*>(context);
    auto* p = static_cast<const unsigned char*>(data);
    out->insert(out->end(), p, p + size);
}

// PNG, or JPEG at `quality`, with stb_image_write (OpenCV's codec module brings a hundred
// libraries with it). `img` is gray, BGR or BGRA; stb wants RGB(A).
std::vector<unsigned char> encode(const cv::Mat& img, const char* ext, int quality = 0) {
    // The JPEG writer takes no row stride and needs rows without gaps. Converted images are new
    // and have none; a gray view of a larger image does, hence the clone.
    cv::Mat px;
    if (img.channels() == 3)
        cv::cvtColor(img, px, cv::COLOR_BGR2RGB);
    else if (img.channels() == 4)
        cv::cvtColor(img, px, cv::COLOR_BGRA2RGBA);
    else
        px = img.isContinuous() ? img : img.clone();
    std::vector<unsigned char> out;
    // Any extension other than ".png" is written as JPEG. `quality` has no effect on PNG.
    const bool png = std::string(ext) == ".png";
    const int ok = png ? stbi_write_png_to_func(appendBytes, &out, px.cols, px.rows, px.channels(),
                                                px.data, static_cast<int>(px.step))
                       : stbi_write_jpg_to_func(appendBytes, &out, px.cols, px.rows, px.channels(),
                                                px.data, quality);
    if (!ok || out.empty())
        throw std::runtime_error(std::string("marker art: cannot encode ") + ext);
    return out;
}

} // namespace

std::vector<unsigned char> markerJpeg(MarkerTheme theme, const std::string& title,
                                      std::uint32_t seed, int width, int height) {
    // The only source of randomness here, so seed, theme, title and size settle the picture.
    cv::RNG rng(seed);
    cv::Mat img = background(rng, width, height);
    scatterShapes(img, rng, 420);
    switch (theme) {
    case MarkerTheme::TileGrid:
        tileGrid(img, rng);
        break;
    case MarkerTheme::Waves:
        waves(img, rng);
        break;
    case MarkerTheme::Orbits:
        orbits(img, rng);
        break;
    case MarkerTheme::Cards:
        cards(img, rng);
        break;
    }
    // A second, thinner layer over the theme breaks up areas that the theme filled evenly.
    scatterShapes(img, rng, 120);
    // A title and a corner bracket in one corner only: no mirror or turn of the page looks alike.
    // Outlined letters on the picture itself, so that the title adds no flat label.
    cv::putText(img, title, {16, 40}, cv::FONT_HERSHEY_TRIPLEX, 0.9, cv::Scalar(20, 20, 20), 6,
                cv::LINE_AA);
    // The same text, thinner, over the dark one: 2 of 6 pixels are light, which leaves a dark rim
    // of about 2 on each side.
    cv::putText(img, title, {16, 40}, cv::FONT_HERSHEY_TRIPLEX, 0.9, cv::Scalar(245, 245, 245), 2,
                cv::LINE_AA);
    cv::line(img, {4, 4}, {width / 4, 4}, cv::Scalar(0, 0, 0), 6);
    cv::line(img, {4, 4}, {4, height / 4}, cv::Scalar(0, 0, 0), 6);
    // Comes after the title and bracket so that their solid strokes get grain too.
    addGrain(img, rng, 10);
    return encode(img, ".jpg", 90);
}

std::vector<unsigned char> scalesPng(std::uint32_t seed, int size) {
    cv::RNG rng(seed);
    cv::Mat img(size, size, CV_8UC3, cv::Scalar(200, 150, 40));
    // The minimum of 6 also keeps step / 2 above zero; at zero the row loop would never advance.
    int step = std::max(6, size / 12);
    // Rows lie half a step apart and odd rows start half a step in, so the scales overlap like
    // tiles. For size 256 the step is 21 and the rows are 10 apart. Both loops run past the edge
    // to fill the border.
    for (int y = 0; y < size + step; y += step / 2)
        for (int x = (y / (step / 2)) % 2 ? step / 2 : 0; x < size + step; x += step)
            cv::ellipse(img, {x, y}, {step / 2, step / 2}, 0, 0, 180,
                        randomColor(rng, {150, 255}, {90, 200}, {0, 80}), 2, cv::LINE_AA);
    return encode(img, ".png");
}

std::vector<unsigned char> stripesPng(std::uint32_t seed, int size) {
    cv::RNG rng(seed);
    cv::Mat img(size, size, CV_8UC3, cv::Scalar(190, 215, 240));
    // Advances 3 to 8 pixels at a time, and this draw follows the three in the body.
    for (int x = 0; x < size; x += rng.uniform(3, 9)) {
        const int thickness = rng.uniform(1, 4);
        const cv::Scalar color = randomColor(rng, {40, 120}, {80, 150}, {150, 230});
        const int lean = rng.uniform(-4, 5);
        cv::line(img, {x, 0}, {x + lean, size}, color, thickness, cv::LINE_AA);
    }
    return encode(img, ".png");
}

std::vector<unsigned char> scalesNormalPng(int size) {
    // Height field of the scale rims, then its slopes as a normal map (OpenCV stores BGR).
    cv::Mat height(size, size, CV_32F, cv::Scalar(0));
    // The step and the loops must stay the same as in scalesPng, or the relief would not line up
    // with the painted rims.
    int step = std::max(6, size / 12);
    for (int y = 0; y < size + step; y += step / 2)
        for (int x = (y / (step / 2)) % 2 ? step / 2 : 0; x < size + step; x += step)
            cv::ellipse(height, {x, y}, {step / 2, step / 2}, 0, 0, 180, cv::Scalar(1), 2,
                        cv::LINE_AA);
    // Turns the hard rim lines into slopes; without it the height would change only in sudden
    // steps.
    cv::GaussianBlur(height, height, {5, 5}, 1.2);
    cv::Mat img(size, size, CV_8UC3);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Neighbours are clamped at the border, so edge pixels use a one-sided difference and
            // stay inside the image.
            float dx = height.at<float>(y, std::min(x + 1, size - 1)) -
                       height.at<float>(y, std::max(x - 1, 0));
            // Above minus below, since image rows run downwards while the map's green axis points
            // up.
            float dy = height.at<float>(std::max(y - 1, 0), x) -
                       height.at<float>(std::min(y + 1, size - 1), x);
            cv::Vec3f n(-dx * 2.0f, -dy * 2.0f, 1.0f);
            n /= float(cv::norm(n));
            // Maps -1..1 to 0..255 with Z in blue. Flat ground gives blue, green, red 255, 128,
            // 128; a rise of 0.5 in x gives the normal (-0.71, 0, 0.71) and so 218, 128, 37.
            img.at<cv::Vec3b>(y, x) =
                cv::Vec3b(cv::saturate_cast<uchar>((n[2] * 0.5f + 0.5f) * 255),
                          cv::saturate_cast<uchar>((n[1] * 0.5f + 0.5f) * 255),
                          cv::saturate_cast<uchar>((n[0] * 0.5f + 0.5f) * 255));
        }
    return encode(img, ".png");
}

std::vector<unsigned char> glowJpeg(std::uint32_t seed, int size) {
    cv::RNG rng(seed);
    cv::Mat img(size, size, CV_8UC3, cv::Scalar(0, 0, 0));
    for (int i = 0; i < 14; ++i) {
        const cv::Scalar color = randomColor(rng, {200, 255}, {180, 255}, {40, 120});
        // The upper bound must exceed 2, so `size` should be at least 42; 256 gives radii of 2 to
        // 17.
        const int radius = rng.uniform(2, size / 14);
        const int x = rng.uniform(0, size);
        const int y = rng.uniform(0, size);
        cv::circle(img, {x, y}, radius, color, cv::FILLED, cv::LINE_AA);
    }
    // Softens the rims of the dots, so they fade into the black around them.
    cv::GaussianBlur(img, img, {7, 7}, 2.0);
    return encode(img, ".jpg", 90);
}

std::vector<unsigned char> finRaysPng(int size) {
    // Alpha starts at 0, which marks the pixels no ray has touched for the loop below.
    cv::Mat img(size, size, CV_8UC4, cv::Scalar(40, 120, 255, 0));
    for (int k = 0; k < 9; ++k) {
        // Spreads nine rays evenly from -0.7 to 0.7 radians about the vertical. For size 256 the
        // last one ends at (218, 50), and the middle one ends just above the top edge.
        double a = (k / 8.0 - 0.5) * 1.4;
        cv::Point end(int(size * (0.5 + 0.55 * std::sin(a))),
                      int(size * (1.0 - 1.05 * std::cos(a))));
        cv::line(img, {size / 2, size}, end, cv::Scalar(30, 90, 230, 255), std::max(2, size / 24),
                 cv::LINE_AA);
    }
    // The membrane between the rays lets half the light through.
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            auto& p = img.at<cv::Vec4b>(y, x);
            // Only untouched pixels are filled, so the rays and their edges keep their own colour
            // and alpha.
            if (p[3] == 0) p = cv::Vec4b(80, 160, 255, 110);
        }
    return encode(img, ".png");
}

} // namespace tools::detail
