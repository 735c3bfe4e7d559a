#pragma once
// The synthetic printed page: marker images printed on white pages lying on a textured table,
// seen from a scripted camera path, with sensor noise, blur and lighting changes. Every frame
// comes with the ground-truth corners of every marker. The same seed gives the same frames.
//
// Table coordinates are millimetres on the table plane (x right, y away from the viewer, z up).
#include "engine/tracking/CameraFeed.h"

#include <glm/common.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace engine::tracking {

struct PrintedPage {
    std::string name;
    RgbImage image;
    glm::vec2 centre{0, 0}; // mm on the table
    float width = 180;      // printed width of the marker image, mm
    float rotation = 0;     // degrees about the table's up axis
    float margin = 15;      // white paper around the image, mm
};

struct CameraKey {
    int frame = 0;
    glm::vec3 position{0, -150, 400}; // mm
    glm::vec3 lookAt{0, 0, 0};
    float roll = 0; // degrees
};

struct SyntheticPageSettings {
    int width = 1280;
    int height = 720;
    float verticalFov = 60;
    double fps = 30;
    int frames = 120;
    std::uint32_t seed = 1;
    std::vector<PrintedPage> pages;
    std::vector<CameraKey> path; // eased between keys; held before the first and after the last
    float noise = 2.0f;          // sensor noise, standard deviation in grey levels
    float blur = 0.6f;           // base blur sigma, px; fast motion adds more
    float lighting = 0.15f;      // amplitude of the slow brightness change (fraction)
    bool loop = false;           // the path starts over at its end, frames numbered on
    // As a camera: every frame is drawn before the first read and kept (width x height x 3 bytes
    // a frame), and read() hands out the frame whose time has come at `fps` on the steady clock
    // from the first read on, false until the next is due; a reader that is late misses frames.
    // Reading then costs nothing, so that a benchmark measures the reader and not the drawing.
    bool asCamera = false;
};

struct MarkerTruth {
    std::string name;
    std::array<glm::vec2, 4> corners; // frame px: top-left, top-right, bottom-right, bottom-left
    float visible = 0;                // fraction of the marker's area inside the frame
};

// Like a camera, the feed draws its frames on threads of its own: from the first read() on, the
// next few frames are drawn ahead in order, and read() hands over the next one, waiting only
// while it is still being drawn. Every frame comes, none is skipped (asCamera: see there).
class SyntheticPageFeed final : public CameraFeed {
public:
    explicit SyntheticPageFeed(SyntheticPageSettings settings);
    ~SyntheticPageFeed() override; // stops the drawing threads

    bool read(CameraFrame& out) override;
    bool live() const override;
    int width() const override;
    int height() const override;

    // Renders frame n on the calling thread without moving the feed (n in 0..frames-1).
    CameraFrame render(int n) const;
    std::vector<MarkerTruth> truth(int n) const;
    const SyntheticPageSettings& settings() const;
    // Writes frames as DIR/%05d.png plus DIR/truth.json; false when the folder cannot be written.
    bool writeTo(const std::string& dir) const;

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

// Procedural pictures for demos and tests: a busy printed-product page, unique for each seed,
// and an unrelated photo-like picture (smooth shapes and gradients).
RgbImage drawSampleMarker(std::uint32_t seed, int width = 480, int height = 640);
RgbImage drawSamplePhoto(std::uint32_t seed, int width = 640, int height = 480);

// A path that starts beside the pages, pans on to them, holds still, moves about them and pans
// off again; `frames` long in total.
std::vector<CameraKey> defaultCameraPath(const std::vector<PrintedPage>& pages, int frames);

} // namespace engine::tracking
