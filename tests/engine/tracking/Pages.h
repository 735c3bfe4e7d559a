/*
 * Builds the scenes that the tracking tests film and reduces their errors to single numbers. A
 * test combines page and key values through scene into settings for a SyntheticPageFeed, with
 * marker supplying the same images to the tracker and to the printed page. Lengths on the table
 * are in one unit, with pages 150 wide.
 */
#pragma once
// Synthetic scenes shared by the tracking tests.
#include "engine/tracking/SyntheticPage.h"
#include "engine/tracking/Tracker.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace tracking_test {

using namespace engine::tracking;

// Drawn once, on first use, and shared by later calls. Valid indices are 0 to 5; at() throws
// beyond that.
inline const RgbImage& marker(int i) {
    static std::vector<RgbImage> all = [] {
        std::vector<RgbImage> v;
        for (int k = 0; k < 6; ++k)
            v.push_back(drawSampleMarker(200 + k));
        return v;
    }();
    return all.at(i);
}

inline PrintedPage page(const std::string& name, const RgbImage& image, glm::vec2 centre,
                        float rotation = 0) {
    PrintedPage p;
    p.name = name;
    p.image = image;
    p.centre = centre;
    p.width = 150;
    p.rotation = rotation;
    return p;
}

inline CameraKey key(int frame, glm::vec2 look, float height = 420, float roll = 0) {
    CameraKey k;
    k.frame = frame;
    k.lookAt = {look, 0};
    // The camera stands 140 to the near side of the point it looks at, so at height 420 it is
    // tilted about 18 degrees from straight down.
    k.position = {look.x, look.y - 140, height};
    k.roll = roll;
    return k;
}

inline SyntheticPageSettings scene(std::vector<PrintedPage> pages, std::vector<CameraKey> path,
                                   int frames, std::uint32_t seed = 1) {
    SyntheticPageSettings s;
    s.width = 640;
    s.height = 480;
    s.frames = frames;
    s.seed = seed;
    s.pages = std::move(pages);
    s.path = std::move(path);
    return s;
}

inline double median(std::vector<double> v) {
    // No measurements must not pass as no error, so an empty list gives a value above any sensible
    // limit.
    if (v.empty()) return 1e9;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

inline double percentile90(std::vector<double> v) {
    if (v.empty()) return 1e9;
    std::sort(v.begin(), v.end());
    // With 100 values this is index 90, with 10 values the largest one.
    return v[std::min(v.size() - 1, v.size() * 9 / 10)];
}

struct TempDir {
    std::filesystem::path path;
    TempDir() {
        std::random_device rd;
        path = std::filesystem::temp_directory_path() /
               ("varnelar-tracking-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path);
    }
    ~TempDir() {
        // The overload with an error code reports failure without throwing, as a destructor
        // should.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};

} // namespace tracking_test
