/*
 * Paints underwater panoramas pixel by pixel on the CPU and puts them on the stations' materials
 * and picker images. A seeded generator first fixes the random layout of a look; the renderer then
 * visits each pixel's view direction and blends layers over one another from far to near. At run
 * time begin() starts one coroutine per station, which hands a background task the job of finding,
 * decoding or painting the picture. The coroutine then applies the textures, assigns them and
 * records their source. The recorded sources are the state that ready() reads, so they are written
 * last.
 */
#include "scenes/Panorama.h"

#include "app/foundation/MainPath.h"
#include "engine/assets/Sprite.h"
#include "engine/core/Log.h"
#include "engine/core/Task.h"
#include "engine/platform/Application.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>

namespace varnelar::look {

namespace {

constexpr float Pi = 3.14159265f;
// Bump when the pictures change, so that old cached ones are made again.
constexpr const char* CacheVersion = "v5";

using engine::Color;

// t is not clamped: a value outside 0..1 carries on past a or b, which the dune shading uses for
// its bright side. The result is opaque whatever the alpha of a and b.
Color mix(Color a, Color b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, 1};
}
// Gives 0 at edge0 and 1 at edge1, and the edges may descend: smooth(top, top - 0.01, y) is 0 at
// the top, 0.5 at 0.005 below it and 1 from 0.01 down. Equal edges would divide by zero.
float smooth(float edge0, float edge1, float x) {
    const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

// Smooth noise over 3D points: a sum of waves, so it is continuous everywhere on the sphere.
float waves(float x, float y, float z, unsigned seed, int octaves = 5) {
    float sum = 0, amplitude = 1;
    unsigned s = seed * 2654435761u + 1;
    for (int octave = 0; octave < octaves; ++octave) {
        s = s * 1664525u + 1013904223u;
        // The upper 24 bits of the state divided by 2^24 give 0..1, then an angle. The low bits of
        // such a generator repeat quickly, so they are dropped.
        const float a = (s >> 8) / 16777216.0f * 2 * Pi;
        s = s * 1664525u + 1013904223u;
        const float b = (s >> 8) / 16777216.0f * 2 * Pi;
        const float f = 2.0f * static_cast<float>(1 << octave);
        sum += amplitude * std::sin(f * (x * std::cos(a) + z * std::sin(a)) + b) *
               std::cos(f * (y * 0.7f + x * std::sin(b) - z * std::cos(b)));
        // Halving the amplitude as the frequency doubles bounds the sum: within ±1.5 for two
        // octaves and ±1.75 for three. Callers scale it on that basis; the surface ripple, for
        // instance, stays within 0.07.
        amplitude *= 0.5f;
    }
    return sum;
}

// A profile around the horizon: whole-number frequencies of the longitude only, so it closes
// on itself at the wrap.
struct Profile {
    // Entry k belongs to frequency k + 1. A frequency that is not a whole number would leave a
    // step where longitude 2 Pi meets 0.
    float amplitude[8];
    float phase[8];
    float at(float longitude) const {
        float h = 0;
        for (int k = 0; k < 8; ++k)
            h += amplitude[k] * std::sin(float(k + 1) * longitude + phase[k]);
        return h;
    }
};
// Takes sixteen draws, amplitude before phase for each frequency, so whatever is drawn next from
// rng depends on this count. A roughness below 1 damps the fine detail: at 0.7 the last amplitude
// is at most 0.7^7 / 8, about 0.01.
Profile profile(std::mt19937& rng, float roughness) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    Profile p{};
    for (int k = 0; k < 8; ++k) {
        p.amplitude[k] = unit(rng) * std::pow(roughness, float(k)) / float(k + 1);
        p.phase[k] = unit(rng) * 2 * Pi;
    }
    return p;
}

// Shortest angle between two longitudes.
float apart(float a, float b) {
    // fmod takes out whole turns, and anything over half a turn is measured the other way round:
    // 0.1 and 6.2 differ by 6.1, which becomes about 0.18.
    float d = std::fmod(std::fabs(a - b), 2 * Pi);
    return d > Pi ? 2 * Pi - d : d;
}

struct Stalk { // kelp, or a coral head for the reef
    // longitude is in radians, but top is a height y, the sine of the latitude. width is compared
    // with a longitude difference times the ring radius. sway is a phase in radians; for a coral
    // head it also turns the branches and picks the colour.
    float longitude, top, width, sway;
};
struct Fish {
    // All in radians, latitude included, unlike the stalks' top. A heading of 0 points towards
    // growing longitude.
    float longitude, latitude, length, heading;
};

struct Scene {
    Profile farRocks, nearRocks, reef;
    std::vector<Stalk> stalks;
    std::vector<Fish> fish;
};

// Every random choice of a picture comes from this one generator, so adding, removing or
// reordering a draw changes all that follows it and calls for a new CacheVersion.
Scene sceneOf(const StationLook& look) {
    std::mt19937 rng(look.seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    Scene s;
    s.farRocks = profile(rng, 0.75f);
    s.nearRocks = profile(rng, 0.7f);
    s.reef = profile(rng, 0.9f);
    const int stalks = look.scenery == Scenery::Kelp ? 46 : look.scenery == Scenery::Reef ? 18 : 0;
    // Draws inside a braced list run left to right, so longitude, top, width and sway take theirs
    // in that order. Either scenery uses four draws a stalk.
    for (int i = 0; i < stalks; ++i)
        s.stalks.push_back(
            {unit(rng) * 2 * Pi,
             look.scenery == Scenery::Kelp ? 0.25f + 0.6f * unit(rng) : 0.0f + 0.12f * unit(rng),
             look.scenery == Scenery::Kelp ? 0.006f + 0.01f * unit(rng) : 0.04f + 0.05f * unit(rng),
             unit(rng) * 2 * Pi});
    // Schools of small fish in the distance, a few strays.
    const int schools = look.scenery == Scenery::OpenWater ? 7 : 4;
    for (int school = 0; school < schools; ++school) {
        const float lon = unit(rng) * 2 * Pi, lat = -0.05f + 0.45f * unit(rng);
        // Two draws, one a statement: the order of an expression's operands is the compiler's.
        const float way = unit(rng);
        const float tilt = unit(rng);
        const float heading = (way < 0.5f ? 0 : Pi) + 0.4f * (tilt - 0.5f); // mostly level
        // 8 to 21 fish: the product is cut down to 0..13. A fish may land slightly outside 0..2 Pi
        // in longitude, which the renderer's wrapping allows for.
        const int count = 8 + int(unit(rng) * 14);
        for (int i = 0; i < count; ++i)
            s.fish.push_back({lon + 0.3f * (unit(rng) - 0.5f), lat + 0.14f * (unit(rng) - 0.5f),
                              0.018f + 0.014f * unit(rng), heading + 0.3f * (unit(rng) - 0.5f)});
    }
    return s;
}

} // namespace

const std::vector<StationLook>& sampleStations() {
    static const std::vector<StationLook> stations = {
        {"Reef", {0.55f, 0.86f, 0.92f, 1}, {0.02f, 0.18f, 0.30f, 1}, 0.8f, 7, Scenery::Reef},
        {"Kelp Forest",
         {0.52f, 0.78f, 0.55f, 1},
         {0.03f, 0.16f, 0.14f, 1},
         0.6f,
         19,
         Scenery::Kelp},
        {"Open Ocean",
         {0.40f, 0.66f, 0.95f, 1},
         {0.01f, 0.05f, 0.16f, 1},
         0.4f,
         31,
         Scenery::OpenWater},
    };
    return stations;
}

// Layers are mixed into c from back to front, so the order of the blocks decides what covers what.
// Heights are compared as y, the sine of the latitude, except for the fish, which use the latitude
// itself.
std::vector<engine::Rgba8> renderPanorama(const StationLook& look, int width, int height) {
    const Scene scene = sceneOf(look);
    const Color sand{0.62f, 0.55f, 0.40f, 1}, rock{0.16f, 0.17f, 0.17f, 1};
    const Color reefColour = look.scenery == Scenery::Kelp ? Color{0.10f, 0.22f, 0.10f, 1}
                                                           : Color{0.30f, 0.16f, 0.20f, 1};
    const Color haze = mix(look.depth, look.surface, 0.35f);
    // The cast comes before the product so that it is computed as size_t, not int.
    std::vector<engine::Rgba8> pixels(static_cast<std::size_t>(width) * height);
    for (int row = 0; row < height; ++row) {
        // Half a pixel is added to sample pixel centres, so no row falls exactly on a pole, where
        // the ring would shrink to nothing.
        const float latitude = (row + 0.5f) / height * Pi - Pi / 2;
        const float y = std::sin(latitude), ring = std::cos(latitude);
        for (int col = 0; col < width; ++col) {
            const float longitude = (col + 0.5f) / width * 2 * Pi;
            const float x = ring * std::cos(longitude), z = ring * std::sin(longitude);
            const float up = (y + 1) / 2;

            // Open water: bright under the surface, dark below, hazy at the horizon.
            Color c = mix(look.depth, look.surface, std::pow(up, 1.8f));
            c = mix(c, haze, 0.5f * std::exp(-y * y * 30));
            // The surface seen from below: a bright rippled window straight up.
            const float ripple = waves(x * 3, y * 3, z * 3, look.seed + 3, 3) * 0.04f;
            c = mix(c, Color{0.92f, 0.98f, 1, 1}, 0.7f * smooth(0.86f, 0.97f, y + ripple));

            // Light shafts fanning down from the surface, fading with depth and at the zenith.
            if (y > -0.35f) {
                float shaft = 0;
                for (int k = 0; k < 4; ++k)
                    shaft += std::sin(float(6 + 4 * k) * longitude +
                                      float(look.seed % 17) * float(k + 1) +
                                      1.5f * std::sin(float(2 + k) * longitude));
                // Negative sums are cut to 0 before squaring, or the gaps between shafts would
                // light up too. A sum of 1.25 gives 0.5, squared 0.25; from 2.5 up the shaft has
                // full strength.
                shaft = std::min(1.0f, std::pow(std::max(0.0f, shaft / 2.5f), 2.0f));
                // Reaches 0 at y = -0.35, matching the test above, so the shafts have no hard
                // lower edge. They also fade out before the zenith, where the lines of longitude
                // crowd together.
                const float reach = smooth(-0.35f, 0.5f, y) * (1 - smooth(0.8f, 0.95f, y));
                c = mix(c, Color{0.95f, 1, 0.95f, 1}, shaft * reach * look.rays * 0.5f);
            }

            // The floor: sand with dunes and caustics, seen in perspective down to the nadir.
            if (y < -0.02f) {
                // The floor is a plane one unit below the eye, so a ray of slope y meets it after
                // 1 / -y units: y = -0.5 gives 2, straight down gives 1. u and v are the point hit
                // on that plane, which is what makes the pattern shrink towards the horizon.
                const float d = 1 / std::max(0.02f, -y); // distance along the floor, per depth
                const float u = x * d, v = z * d;
                const float fade = std::exp(-std::max(0.0f, d - 1) * 0.12f); // into the haze
                Color floor = mix(sand, look.depth, 0.15f);
                const float dunes =
                    std::sin(u * 3 + 1.5f * waves(u * 0.3f, 0, v * 0.3f, look.seed, 2));
                // Positive dunes darken the sand; negative ones push mix past its start and
                // brighten it.
                floor = mix(floor, mix(sand, Color{0, 0, 0, 1}, 0.5f), 0.12f * dunes);
                const float w1 = std::sin(u * 3.1f + 1.7f * std::sin(v * 2.7f + 0.7f));
                const float w2 = std::sin(v * 3.3f + 1.9f * std::sin(u * 2.5f + 1.1f));
                // Bright lines lie where either wave crosses zero. The eighth power keeps them
                // thin: a product of 0.5 is already down to 0.004.
                const float caustic = std::pow(1 - std::fabs(w1 * w2), 8.0f);
                floor = mix(floor, Color{0.95f, 1, 0.9f, 1}, 0.45f * caustic * look.rays * fade);
                // The floor comes in gradually, from nothing at y = -0.02 through half at -0.135
                // to full cover at -0.25.
                c = mix(c, mix(floor, haze, 0.6f * (1 - fade)), smooth(-0.02f, -0.25f, y));
            }

            // Rocks on the horizon: a far, hazy ridge and a nearer, darker one.
            const float farTop = -0.02f + 0.10f * scene.farRocks.at(longitude);
            if (y < farTop && y > -0.2f)
                c = mix(c, mix(rock, haze, 0.65f),
                        0.85f * smooth(farTop, farTop - 0.01f, y) * smooth(-0.2f, -0.1f, y));
            const float nearTop = -0.09f + 0.14f * scene.nearRocks.at(longitude);
            // Reads the same profile two radians further on, so the foot does not mirror the crest
            // and still closes at the wrap.
            const float nearFoot = -0.22f + 0.05f * scene.nearRocks.at(longitude + 2);
            if (y < nearTop && y > nearFoot) {
                const float grain = waves(x * 8, y * 8, z * 8, look.seed + 9, 3) * 0.08f;
                c = mix(c, mix(rock, haze, 0.3f - grain),
                        smooth(nearTop, nearTop - 0.008f, y) *
                            smooth(nearFoot, nearFoot + 0.02f, y));
            }

            // Reef: coral mounds with polyps and sea fans; kelp: tall waving fronds with leaves.
            if (look.scenery == Scenery::Reef) {
                // The absolute value folds the dips upward, turning the profile into rounded
                // mounds with creases between them.
                const float top = -0.06f + 0.08f * std::fabs(scene.reef.at(longitude)) +
                                  0.02f * waves(x * 12, 0, z * 12, look.seed + 4, 2);
                const float foot = -0.2f - 0.05f * scene.reef.at(longitude + 1);
                if (y < top && y > foot - 0.02f) {
                    const float polyps = waves(x * 40, y * 40, z * 40, look.seed + 6, 2);
                    Color coral =
                        mix(reefColour, Color{0.85f, 0.45f, 0.35f, 1}, 0.5f + 0.5f * polyps);
                    coral =
                        mix(coral, Color{0.9f, 0.7f, 0.6f, 1}, 0.3f * smooth(top - 0.08f, top, y));
                    c = mix(c, mix(coral, haze, 0.3f),
                            smooth(top, top - 0.01f, y) * smooth(foot - 0.02f, foot, y));
                }
            }
            for (const Stalk& s : scene.stalks) {
                if (look.scenery == Scenery::Reef) {
                    // A sea fan: a half disc of branches above the reef.
                    const float base = -0.06f;
                    if (y < base || y > s.top) continue;
                    // Multiplying by ring turns a longitude difference into a width as seen, which
                    // keeps the fan from stretching away from the horizon.
                    const float across = apart(longitude, s.longitude) * ring / s.width;
                    // For the reef, top is at least 0 and base is -0.06, so the divisor is 0.06 or
                    // more. This up hides the outer one for the rest of the fan.
                    const float up = (y - base) / (s.top - base);
                    if (across * across + up * up > 1) continue;
                    // Rays of the angle around the base: the sine's crests are branches, the rest
                    // shows at 0.4 strength. across has no sign, so both halves of a fan mirror
                    // each other.
                    const float branch =
                        std::fabs(std::sin(std::atan2(up, across) * 9 + s.sway)) > 0.55f ? 1.0f
                                                                                         : 0.4f;
                    const Color fan = mix(Color{0.75f, 0.30f, 0.45f, 1},
                                          Color{0.95f, 0.6f, 0.3f, 1}, std::fmod(s.sway, 1.0f));
                    c = mix(c, mix(fan, haze, 0.35f), 0.85f * branch);
                    continue;
                }
                if (y > s.top || y < -0.3f) continue;
                // The factor y + 0.3 is zero at the foot, which keeps the stalk rooted while the
                // bend grows with height.
                const float sway = 0.02f * std::sin(y * 12 + s.sway) * (y + 0.3f);
                const float off = apart(longitude, s.longitude + sway) * ring;
                // Ranges from 0.2 to 3 widths along the stalk, so stalk and leaf together reach
                // 1.2 to 4 widths to either side.
                const float leaf = s.width * (1.6f + 1.4f * std::sin(y * 60 + s.sway));
                if (off < s.width + std::max(0.0f, leaf)) {
                    // This is the share of haze, so fronds get paler as they rise: 0.25 at the
                    // foot, about 0.65 at a height of 0.85.
                    const float shade = 0.25f + 0.35f * (y + 0.3f);
                    c = mix(c, mix(reefColour, haze, std::clamp(shade, 0.0f, 0.8f)), 0.9f);
                }
            }

            // Distant fish: small dark slivers, facing their school's heading.
            for (const Fish& f : scene.fish) {
                const float dLat = latitude - f.latitude;
                if (std::fabs(dLat) > f.length) continue;
                float dLon = longitude - f.longitude;
                // Unlike apart(), this keeps the sign, which the rotation below needs: 6.1 becomes
                // about -0.18.
                dLon = std::remainder(dLon, 2 * Pi) * ring;
                if (std::fabs(dLon) > f.length) continue;
                const float a = dLon * std::cos(f.heading) + dLat * std::sin(f.heading);
                const float b = -dLon * std::sin(f.heading) + dLat * std::cos(f.heading);
                // An ellipse in the fish's own axes. The 0.25 makes the half-axes 0.5 and 0.15 of
                // length, so length is the whole body; the two early tests skip pixels well
                // outside it.
                if ((a * a) / (f.length * f.length) + (b * b) / (0.09f * f.length * f.length) <
                    0.25f)
                    c = mix(c, mix(look.depth, haze, 0.3f), 0.8f);
            }

            const float grain = waves(x * 20, y * 20, z * 20, look.seed + 11, 2) * 0.01f;
            auto byte = [&](float v) {
                // Clamping comes before the cast because mix and the grain can leave 0..1, and a
                // float out of a byte's range has no defined conversion. Adding 0.5 rounds to
                // nearest.
                return static_cast<std::uint8_t>(std::clamp(v + grain, 0.0f, 1.0f) * 255 + 0.5f);
            };
            pixels[static_cast<std::size_t>(row) * width + col] = {byte(c.r), byte(c.g), byte(c.b),
                                                                   255};
        }
    }
    return pixels;
}

std::string panoramaContentName(const std::string& station) {
    // The loop below reads unsigned chars because tolower is undefined for negative values. The
    // result names the maker's, the packaged and the cached file alike, so a change here must
    // reach all three.
    std::string name = "panorama_";
    for (unsigned char ch : station)
        name += ch == ' ' ? '_' : static_cast<char>(std::tolower(ch));
    return name;
}

bool isPanoramaSize(int width, int height) {
    return width == 2 * height && width >= 512 && width <= 8192;
}

std::shared_ptr<engine::Texture> placeholderPanorama(const StationLook& look) {
    auto t = engine::Texture::create(4, 64, engine::PixelFormat::RGBA32, false);
    // The same gradient as the renderer's open water, but even in rows instead of in the sine of
    // the latitude: row 0 is depth, row 63 is surface.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 4; ++x)
            t->setPixel(x, y, mix(look.depth, look.surface, std::pow(y / 63.0f, 1.8f)));
    t->setName(look.name);
    t->apply();
    return t;
}

} // namespace varnelar::look

namespace varnelar {

namespace {

struct Made {
    std::shared_ptr<engine::Texture> panorama;
    std::shared_ptr<engine::Texture> picture; // for the picker: the horizon band, smaller
    // make() leaves this non-empty on every path that returns, and ready() relies on that.
    std::string source;
    std::string warning; // logged on the main thread
};

// A file that cannot be opened and an empty one both give an empty vector, which the callers take
// as no picture.
std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return {std::istreambuf_iterator<char>(in), {}};
}

// Worker side: no GPU work, only CPU pixels.
Made make(const look::StationLook& station, const std::string& contentFile,
          const std::string& packagedFolder, const std::string& cacheFolder) {
    // Tries the sources in order of preference; each step runs when the ones before left panorama
    // null, and sets source anew.
    Made made;
    if (!contentFile.empty()) {
        const auto bytes = readFile(contentFile);
        int w = 0, h = 0;
        // The size is checked before decoding, so a picture of the wrong shape costs no full
        // decode and falls through with a warning.
        if (!bytes.empty() && engine::Texture::imageSize(bytes, w, h)) {
            if (look::isPanoramaSize(w, h)) {
                made.panorama = engine::Texture::decode(bytes);
                made.source = "content";
            } else {
                made.warning = ("Panorama " + contentFile + " is " + std::to_string(w) + "x" +
                                std::to_string(h) +
                                "; a panorama is twice as wide as high, 512 to 8192 pixels "
                                "wide. The station keeps its own picture");
            }
        }
    }
    // Version and size are part of the name, as in "panorama_reef-v5-1024x512.png", so raising
    // either stops old files from being found. Colours and seed are not, so changing a look needs
    // a new version too.
    const std::string cached = cacheFolder + "/" + look::panoramaContentName(station.name) + "-" +
                               look::CacheVersion + "-" + std::to_string(look::PanoramaWidth) +
                               "x" + std::to_string(look::PanoramaHeight) + ".png";
    if (!made.panorama) {
        const auto bytes =
            readFile(packagedFolder + "/" + look::panoramaContentName(station.name) + ".png");
        // A packaged picture must have exactly the size the renderer makes, whereas a maker's own
        // may have any size isPanoramaSize accepts.
        int w = 0, h = 0;
        if (!bytes.empty() && engine::Texture::imageSize(bytes, w, h) && w == look::PanoramaWidth &&
            h == look::PanoramaHeight)
            made.panorama = engine::Texture::decode(bytes);
        if (made.panorama) made.source = "packaged";
    }
    if (!made.panorama) {
        const auto bytes = readFile(cached);
        if (!bytes.empty()) made.panorama = engine::Texture::decode(bytes);
        if (made.panorama) made.source = "cache";
    }
    if (!made.panorama) {
        made.panorama = engine::Texture::create(look::PanoramaWidth, look::PanoramaHeight);
        made.panorama->setPixels(
            look::renderPanorama(station, look::PanoramaWidth, look::PanoramaHeight));
        made.source = "made";
        // Failures to create the folder or rename the file are ignored: the painted picture is
        // already in memory, and the next run can paint it again.
        std::error_code ignored;
        std::filesystem::create_directories(cacheFolder, ignored);
        const auto png = made.panorama->encodeToPNG();
        // Writing under another name and renaming keeps a half-written picture from taking the
        // cached name if the app is stopped midway. The unnamed stream closes at the end of its
        // statement, before the rename.
        const std::string temporary = cached + ".tmp";
        std::ofstream(temporary, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
        std::filesystem::rename(temporary, cached, ignored);
    }
    // Repeating lets sampling run across the edge where longitude 2 Pi meets 0.
    made.panorama->setWrapMode(engine::Wrap::Repeat);
    made.panorama->setName(station.name);
    // The picture: the middle half of the rows, every fourth pixel.
    const auto& p = *made.panorama;
    // A 1024 × 512 panorama gives 256 × 64, read from rows 128 to 380, about 45 degrees below to
    // 45 above the horizon. Larger pictures scale alike.
    const int w = p.width() / 4, h = p.height() / 8;
    made.picture = engine::Texture::create(w, h, engine::PixelFormat::RGBA32, false);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            made.picture->setPixel(x, y, p.getPixel(x * 4, p.height() / 4 + y * 4));
    return made;
}

} // namespace

bool StationPanoramas::ready() const {
    // An empty source marks a station still in work. _started is needed because the empty list
    // before begin() would pass the test; with no looks at all, begin() alone makes this true.
    return _started && std::none_of(_sources.begin(), _sources.end(),
                                    [](const std::string& s) { return s.empty(); });
}

void StationPanoramas::begin() {
    if (_started) return;
    _started = true;
    // Sized before any routine starts, since each writes its own entry by index. looks must
    // therefore be filled before begin(); later additions are not picked up.
    _sources.assign(looks.size(), "");
    for (std::size_t i = 0; i < looks.size(); ++i)
        startRoutine(fill(i));
}

engine::Routine StationPanoramas::fill(std::size_t station) {
    // A copy, as the coroutine is suspended while the worker runs and should not depend on looks
    // staying unchanged. The task captures its inputs by value for the same reason.
    const look::StationLook st = looks[station];
    std::string content;
    // Without a current root, content stays empty and make() skips the maker's picture.
    if (auto* root = MainPath::_CurrentPath.get()) {
        const std::string path = root->TmpDataPath() + look::panoramaContentName(st.name);
        if (std::filesystem::exists(path)) content = path;
    }
    const std::string packaged = engine::Application::packagedAssetsFolder() + "/Panoramas";
    const std::string cache = engine::Application::persistentDataFolder() + "/PanoramaCache";
    auto task = engine::runInBackground(
        [st, content, packaged, cache] { return make(st, content, packaged, cache); });
    // Yields until the worker is done instead of blocking. The reference to task stays valid
    // because the local lives in the coroutine's frame.
    co_await engine::wait::until([&task] { return task.isDone(); });
    Made made = task.result();
    if (!made.warning.empty()) engine::Log::warning(made.warning);
    made.panorama->apply();
    made.picture->apply();
    // Lists shorter than looks and empty entries are skipped, and the station still counts as
    // done.
    if (station < materials.size() && materials[station])
        materials[station]->setMainTexture(made.panorama);
    if (station < pictures.size() && pictures[station])
        pictures[station]->setSprite(engine::Sprite::create(made.picture));
    // Comes last, so that ready() does not turn true before the material and picture are in place.
    _sources[station] = made.source;
}

} // namespace varnelar
